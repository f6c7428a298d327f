// CSR kernels and the sparse direct solver layer at the sizes the solver
// meets: element derivative operators of 25 to 512 nodes, the condensed
// boundary (skeleton) system of a 32 x 32 mesh of N = 8 elements, and the
// assembly of the global boundary matrices of square meshes of 16 x 16 to
// 128 x 128 elements at 9 nodes per side, whose cost grows linearly with the
// number of rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/glbl_bndry_matrix_assembly.hpp"
#include "operators/mat_ops.hpp"
#include "platform/sparse_blas.hpp"
#include "platform/sparse_direct.hpp"

using namespace mat_ops;

namespace {

// The pattern of an element's d/dx operator: row k holds the nodes on the
// lines of nodes through node k (one line per reference direction), as the
// sum of the reference derivative matrices weighted by the mapping gives it.
CSR_MATRIX element_operator(int n, int dim) {
    const int nperel = dim == 2 ? n * n : n * n * n;
    auto node = [n](int p, int q, int r) { return p + n * (q + n * r) + 1; };
    CSR_MATRIX A;
    INIT_CSR(A, nperel, nperel * dim * n);
    for (int r = 0; r < (dim == 2 ? 1 : n); ++r)
        for (int q = 0; q < n; ++q)
            for (int p = 0; p < n; ++p) {
                std::vector<int> cols;
                for (int k = 0; k < n; ++k) {
                    cols.push_back(node(k, q, r));
                    cols.push_back(node(p, k, r));
                    if (dim == 3) cols.push_back(node(p, q, k));
                }
                std::sort(cols.begin(), cols.end());
                cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
                std::vector<double> vals;
                for (int c : cols) vals.push_back(std::sin(0.1 * c + p));
                SET_ROW_CSR(A, node(p, q, r), cols, vals);
            }
    TRIM_CSR(A);
    return A;
}

void BM_CsrGemv(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int dim = static_cast<int>(state.range(1));
    const CSR_MATRIX A = element_operator(n, dim);
    const int nperel = static_cast<int>(A.ROWINDEX.size()) - 1;
    std::vector<double> x(static_cast<size_t>(nperel), 1.0), y(static_cast<size_t>(nperel));
    for (auto _ : state) {
        sparse_blas::csr_gemv('N', nperel, A.VAL.data(), A.ROWINDEX.data(), A.COL.data(), x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.counters["NPEREL"] = nperel;
    state.counters["entries"] = A.ROWINDEX(nperel + 1) - 1;
}
BENCHMARK(BM_CsrGemv)->Args({5, 2})->Args({8, 2})->Args({5, 3})->Args({8, 3});

// The free boundary nodes of a 32 x 32 mesh of elements with 8 nodes per
// side: every element couples its 28 boundary nodes with each other (a dense
// symmetric positive-definite element block), domain-boundary nodes are
// prescribed.  12,865 unknowns.
struct Skeleton {
    CSR_MATRIX upper, full;
    int n = 0;
};

const Skeleton& skeleton() {
    static const Skeleton s = [] {
        const int elems = 32, N = 8, side = elems * (N - 1) + 1;
        // Number the free skeleton nodes.
        std::vector<int> number(static_cast<size_t>(side * side), 0);
        int count = 0;
        for (int j = 1; j < side - 1; ++j)
            for (int i = 1; i < side - 1; ++i)
                if (i % (N - 1) == 0 || j % (N - 1) == 0) number[static_cast<size_t>(i + side * j)] = ++count;
        // Element blocks 1.01 I - ones ones^T / 28 (positive definite).
        std::vector<std::vector<std::pair<int, double>>> entries(static_cast<size_t>(count) + 1);
        for (int ej = 0; ej < elems; ++ej)
            for (int ei = 0; ei < elems; ++ei) {
                std::vector<int> nodes;
                for (int b = 0; b < N; ++b)
                    for (int a = 0; a < N; ++a)
                        if (a == 0 || b == 0 || a == N - 1 || b == N - 1) {
                            const int g = number[static_cast<size_t>(ei * (N - 1) + a + side * (ej * (N - 1) + b))];
                            if (g > 0) nodes.push_back(g);
                        }
                const double m = static_cast<double>(4 * (N - 1));
                for (int r : nodes)
                    for (int c : nodes)
                        entries[static_cast<size_t>(r)].emplace_back(c, (r == c ? 1.0 + 0.01 : 0.0) - 1.0 / m);
            }
        Skeleton sk;
        sk.n = count;
        INIT_CSR(sk.upper, count, count * 40);
        INIT_CSR(sk.full, count, count * 80);
        for (int r = 1; r <= count; ++r) {
            auto& e = entries[static_cast<size_t>(r)];
            std::sort(e.begin(), e.end());
            std::vector<int> cu, cf;
            std::vector<double> vu, vf;
            for (size_t k = 0; k < e.size();) {
                const int c = e[k].first;
                double v = 0.0;
                for (; k < e.size() && e[k].first == c; ++k) v += e[k].second;
                cf.push_back(c);
                vf.push_back(v);
                if (c >= r) { cu.push_back(c); vu.push_back(v); }
            }
            SET_ROW_CSR(sk.upper, r, cu, vu);
            SET_ROW_CSR(sk.full, r, cf, vf);
        }
        TRIM_CSR(sk.upper);
        TRIM_CSR(sk.full);
        return sk;
    }();
    return s;
}

struct LayerHandle {
    std::array<std::int64_t, 64> pt{};
    std::array<int, 64> iparm{};
    int mtype;
    const CSR_MATRIX* m;
    LayerHandle(int type, const CSR_MATRIX& matrix) : mtype(type), m(&matrix) {
        iparm[0] = 1;
        iparm[1] = 2;
        iparm[2] = 1;
        iparm[17] = -1;
    }
    ~LayerHandle() { call(sparse_direct::PHASE_RELEASE); }
    int call(int phase, double* b = nullptr, double* x = nullptr) {
        int error = 0, perm = 0;
        const int n = static_cast<int>(m->ROWINDEX.size()) - 1;
        sparse_direct::run_phase(pt.data(), 1, 1, mtype, phase, n, m->VAL.data(), m->ROWINDEX.data(),
                                 m->COL.data(), &perm, 1, iparm.data(), 0, b, x, error);
        return error;
    }
};

const CSR_MATRIX& matrix_for(int type) { return type == 1 ? skeleton().full : skeleton().upper; }

void BM_SkeletonAnalyse(benchmark::State& state) {
    core::init_runtime();
    const int type = static_cast<int>(state.range(0));
    LayerHandle h(type, matrix_for(type));
    for (auto _ : state) {
        if (h.call(sparse_direct::PHASE_ANALYSE) != 0) state.SkipWithError("analysis failed");
        state.PauseTiming();
        h.call(sparse_direct::PHASE_RELEASE);
        state.ResumeTiming();
    }
    state.counters["unknowns"] = skeleton().n;
}

void BM_SkeletonFactorise(benchmark::State& state) {
    core::init_runtime();
    const int type = static_cast<int>(state.range(0));
    LayerHandle h(type, matrix_for(type));
    h.call(sparse_direct::PHASE_ANALYSE);
    for (auto _ : state)
        if (h.call(sparse_direct::PHASE_FACTORISE) != 0) state.SkipWithError("factorisation failed");
    state.counters["factor_entries"] = h.iparm[17];
}

void BM_SkeletonSolve(benchmark::State& state) {
    core::init_runtime();
    const int type = static_cast<int>(state.range(0));
    LayerHandle h(type, matrix_for(type));
    h.call(sparse_direct::PHASE_ANALYSE_FACTORISE);
    std::vector<double> b(static_cast<size_t>(skeleton().n), 1.0), x(b.size());
    for (auto _ : state) {
        if (h.call(sparse_direct::PHASE_SOLVE, b.data(), x.data()) != 0) state.SkipWithError("solve failed");
        benchmark::DoNotOptimize(x.data());
    }
}

// Solves through the Cholesky factor on a team of the given size (whatever
// the machine's load): one system, or two handles of one factor solved
// together as the velocity components are.  Arguments: type, threads,
// systems.
void BM_SkeletonSolveTeam(benchmark::State& state) {
    core::init_runtime();
    const int type = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const int count = static_cast<int>(state.range(2));
    LayerHandle h(type, matrix_for(type)), twin(type, matrix_for(type));
    h.iparm[2] = twin.iparm[2] = threads;
    h.call(sparse_direct::PHASE_ANALYSE_FACTORISE);
    if (count > 1 && sparse_direct::share_factorisation(h.pt.data(), twin.pt.data()) != 0) {
        state.SkipWithError("no shared factor");
        return;
    }
    const int n = skeleton().n;
    std::vector<double> b(static_cast<size_t>(n) * 2, 1.0), x(b.size());
    for (size_t k = 0; k < b.size(); ++k) b[k] = 1.0 + 0.001 * static_cast<double>(k % 17);
    const sparse_direct::JointSolve systems[2] = {
        {h.pt.data(), type, n, h.iparm.data(), b.data(), x.data()},
        {twin.pt.data(), type, n, twin.iparm.data(), b.data() + n, x.data() + n}};
    const int saved = parameters::NUM_THREADS;
    parameters::NUM_THREADS = threads;
    core::FOLLOW_MACHINE_LOAD = false;
    for (auto _ : state) {
        if (sparse_direct::solve_jointly(systems, count) != 0) state.SkipWithError("solve failed");
        benchmark::DoNotOptimize(x.data());
    }
    core::FOLLOW_MACHINE_LOAD = true;
    parameters::NUM_THREADS = saved;
    state.counters["threads"] = threads;
}

// Type 2 (positive definite, the Helmholtz operators and a pressure with
// Dirichlet nodes) and type 1 (structurally symmetric, a pure-Neumann pressure).
BENCHMARK(BM_SkeletonAnalyse)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonFactorise)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonSolve)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonSolveTeam)
    ->Args({2, 1, 1})->Args({2, 4, 1})->Args({2, 8, 1})
    ->Args({2, 1, 2})->Args({2, 4, 2})->Args({2, 8, 2})
    ->Args({1, 1, 1})->Args({1, 8, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// ---- global boundary matrix assembly --------------------------------------------

// The boundary numbering of an m x m mesh of the unit square at n nodes per
// side (no Dirichlet nodes), shared by u and the pressure, with element
// blocks of the pattern and size of condensed ones.
struct AssemblyCase {
    int m = 0;
    int nbndry = 0;
    std::vector<double> blocks;
};

const AssemblyCase& assembly_case(int m) {
    static AssemblyCase c;
    if (c.m == m) return c;
    const int n = 9;
    mesh::NDIM = 2;
    parameters::N = n;
    parameters::SCALAR_ACTIVE = false;
    mesh::NELEM = m * m;
    mesh::NPEREL = n * n;
    mesh::NI = (n - 2) * (n - 2);
    mesh::NB = mesh::NPEREL - mesh::NI;
    mesh::N_R = 1;
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    mesh::HAS_INNER_NODES = true;
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 2, n);
    mesh::MAKE_LOCAL_SORT();
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    auto id = [m](int i, int j) { return 1 + i + (m + 1) * j; };
    int e = 0;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
            auto& v = mesh::MSH_ELEMS(++e).N;
            v(1) = id(i, j);
            v(2) = id(i + 1, j);
            v(3) = id(i + 1, j + 1);
            v(4) = id(i, j + 1);
        }
    mesh::MAKE_BMAP();
    mesh::BMAP_U.deallocate();
    mesh::BMAP_U.allocate(mesh::BMAP_X.size());
    std::copy(mesh::BMAP_X.begin(), mesh::BMAP_X.end(), mesh::BMAP_U.begin());
    mesh::NBNDRY_U = mesh::NBNDRY_P = mesh::NBNDRY_X;
    mesh::NUMBER_U = mesh::NUMBER_V = mesh::NUMBER_W = mesh::NUMBER_P = mesh::NELEM * mesh::NI + mesh::NBNDRY_X;
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W, &mesh::GLOBAL_NUMBER_P})
        mesh::MAKE_VAR_GLOBAL_NUMBER(*g, mesh::NBNDRY_X, mesh::BMAP_U.view());
    mesh::MAKE_GLOBAL_INDICES();
    c.m = m;
    c.nbndry = mesh::NBNDRY_X;
    const int nb = mesh::NB;
    c.blocks.assign(static_cast<size_t>(nb) * nb * mesh::NELEM, 0.0);
    for (size_t k = 0; k < c.blocks.size(); ++k) c.blocks[k] = std::sin(0.37 * static_cast<double>(k % 997)) + 0.01;
    return c;
}

// Standard output goes to /dev/null while it lives (each assembly prints
// its fill report).
class quiet_stdout {
public:
    quiet_stdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;

private:
    int saved_;
};

// Arguments: elements per side, 0 for u (upper triangle, positive definite)
// or 1 for a pressure without Dirichlet nodes (full rows and the border).
void BM_GlobalAssembly(benchmark::State& state) {
    const AssemblyCase& c = assembly_case(static_cast<int>(state.range(0)));
    const bool pressure = state.range(1) == 1;
    CSR_MATRIX AHH, AHD;
    {
        const quiet_stdout quiet;
        for (auto _ : state) {
            if (pressure)
                glbl_bndry_matrix_assembly::GLOBAL_LAPLACIAN_SCHUR_COMPL(AHH, AHD, c.blocks, c.nbndry, c.nbndry, 0);
            else
                glbl_bndry_matrix_assembly::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(AHH, AHD, c.blocks, c.nbndry,
                                                                              c.nbndry, 0);
            benchmark::DoNotOptimize(AHH.VAL.data());
        }
    }
    const int rows = static_cast<int>(AHH.ROWINDEX.size()) - 1;
    state.SetComplexityN(rows);
    state.counters["rows"] = rows;
    state.counters["entries"] = AHH.ROWINDEX(rows + 1) - 1;
    // Seconds per row: constant when the cost is linear.
    state.counters["per_row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GlobalAssembly)
    ->ArgsProduct({{16, 32, 64, 128}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_GlobalAssembly)
    ->ArgsProduct({{16, 32, 64, 128}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
