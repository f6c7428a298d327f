// The sum-factorised hexahedral element operator per N: element after
// element over a block of 512 elements whose factors stream from memory, as
// in a solve, with factors stored in full (curved elements) and kept as
// constants (parallelepipeds).  Counters: nodes per second, and per node the
// flops of the kernel (two passes of three directions, 2N each, the six
// factors and the mass term) and the bytes it reads and writes (seven
// factors where stored, the input and the result), against which the
// core's peak and memory bandwidth set the bound.  The assembled product
// of a box of elements sharing their nodes (gather, kernel and scatter in
// one pass), the Helmholtz systems' element blocks by fast diagonalisation
// and the pressure's Schwarz and p-multigrid preconditioners, over a numbering whose
// elements share no dof (the gathers and sums of a solve without its reuse
// of shared nodes), and the core's own rate of separate multiplies and adds (no fused
// multiply-add, as the kernels are built) for comparison: GFLOPS of a
// kernel over that rate is the share of the core it uses.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/parameters.hpp"
#include "mesh/gll.hpp"
#include "operators/hex_fdm.hpp"
#include "operators/hex_operator.hpp"
#include "operators/hex_pmg.hpp"
#include "operators/hex_schwarz.hpp"
#include "platform/krylov.hpp"

namespace {

// The factors of nelem elements: stored in full (curved elements), kept as
// the constants of parallelepipeds, or of right-angled boxes (their S_ac
// zero off the diagonal: the kernel of one pass a direction).
hex_operator::HexFactors factors(int n, int nelem, bool constant = false, bool right_angled = false) {
    hex_operator::HexFactors f;
    f.n = n;
    f.nelem = nelem;
    core::Array<double, 1> xi(n), wi(n);
    core::Array<double, 2> dij(n, n);
    gll::GET_GLL_PTS(xi.view(), wi.view(), dij);
    f.d.resize(static_cast<size_t>(n) * n);
    for (int m = 1; m <= n; ++m)
        for (int i = 1; i <= n; ++i) f.d[static_cast<size_t>((i - 1) + n * (m - 1))] = dij(i, m);
    const long M = f.nodes_per_element();
    f.local_of.resize(static_cast<size_t>(M));
    for (long t = 0; t < M; ++t) f.local_of[static_cast<size_t>(t)] = static_cast<int>(t + 1);
    f.wref.assign(static_cast<size_t>(M), 1.0);
    f.slot.resize(static_cast<size_t>(nelem));
    for (int e = 0; e < nelem; ++e) f.slot[static_cast<size_t>(e)] = e;
    f.factors.resize(static_cast<size_t>(nelem) * 7 * static_cast<size_t>(M));
    for (size_t k = 0; k < f.factors.size(); ++k) {
        const long c = static_cast<long>(k / static_cast<size_t>(M)) % 7;
        f.factors[k] = (c == 0 || c == 3 || c == 5 || c == 6) ? 1.0 + 0.01 * static_cast<double>(k % 7) : 0.05;
    }
    if (constant) {
        // Every element a parallelepiped: seven constants, the reference
        // weights at the nodes.
        std::vector<double>().swap(f.factors);
        for (long t = 0; t < M; ++t)
            f.wref[static_cast<size_t>(t)] = wi(static_cast<int>(t % n) + 1) * wi(static_cast<int>((t / n) % n) + 1) *
                                             wi(static_cast<int>(t / (static_cast<long>(n) * n)) + 1);
        for (int e = 0; e < nelem; ++e) {
            f.slot[static_cast<size_t>(e)] = -1 - e;
            const double c[7] = {1.0 + 0.001 * e, right_angled ? 0.0 : 0.05, right_angled ? 0.0 : 0.04, 1.1, right_angled ? 0.0 : 0.03, 0.9, 0.125};
            f.constants.insert(f.constants.end(), c, c + 7);
        }
        hex_operator::set_line_tables(f, wi.data());
    }
    return f;
}

// The quadrature of n points a side in the mesh's weights and points, and a
// numbering of the elements' nodes in which no two elements share a dof.
hex_operator::HexNumbering separate_numbering(const hex_operator::HexFactors& f) {
    const int n = f.n;
    mesh::WI.deallocate();
    mesh::WI.allocate(n);
    mesh::XI.deallocate();
    mesh::XI.allocate(n);
    {
        core::Array<double, 2> dij(n, n);
        gll::GET_GLL_PTS(mesh::XI.view(), mesh::WI.view(), dij);
    }
    hex_operator::HexNumbering num;
    num.number = static_cast<long>(f.nelem) * f.nodes_per_element();
    num.nmh = num.nbndry = 0;
    num.m = f.nodes_per_element();
    num.dof.resize(static_cast<size_t>(num.number));
    for (long k = 0; k < num.number; ++k) num.dof[static_cast<size_t>(k)] = static_cast<int>(k + 1);
    num.fixed.assign(static_cast<size_t>(num.number), 0);
    return num;
}

// The core's rate: twelve independent chains of a multiply and an add on
// four doubles each (AVX2 where the kernels use it), in registers.
using v4 = double __attribute__((vector_size(32)));
__attribute__((target("avx2"), noinline)) void multiply_add_chains(long reps, v4* acc, v4 b, v4 c) {
    v4 a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3], a4 = acc[4], a5 = acc[5];
    v4 a6 = acc[6], a7 = acc[7], a8 = acc[8], a9 = acc[9], a10 = acc[10], a11 = acc[11];
    for (long r = 0; r < reps; ++r) {
        a0 = a0 * b + c;
        a1 = a1 * b + c;
        a2 = a2 * b + c;
        a3 = a3 * b + c;
        a4 = a4 * b + c;
        a5 = a5 * b + c;
        a6 = a6 * b + c;
        a7 = a7 * b + c;
        a8 = a8 * b + c;
        a9 = a9 * b + c;
        a10 = a10 * b + c;
        a11 = a11 * b + c;
    }
    acc[0] = a0, acc[1] = a1, acc[2] = a2, acc[3] = a3, acc[4] = a4, acc[5] = a5;
    acc[6] = a6, acc[7] = a7, acc[8] = a8, acc[9] = a9, acc[10] = a10, acc[11] = a11;
}

void BM_CoreMultiplyAddRate(benchmark::State& state) {
    const long reps = 1 << 20;
    alignas(32) v4 acc[12];
    for (int k = 0; k < 12; ++k) acc[k] = v4{1.0 + k, 2.0, 3.0, 4.0};
    const v4 b = {0.999999, 0.999999, 0.999999, 0.999999}, c = {1e-6, 1e-6, 1e-6, 1e-6};
    for (auto _ : state) {
        multiply_add_chains(reps, acc, b, c);
        benchmark::DoNotOptimize(acc);
    }
    state.counters["GFLOPS"] =
        benchmark::Counter(static_cast<double>(reps) * 12 * 4 * 2 * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CoreMultiplyAddRate)->Unit(benchmark::kMillisecond);

// Per node: the derivatives and their transposes (12 N), the factors
// (15, and 6 more to make them from constants) and the mass term (4); a box
// with right angles one pass of 2N a direction and ten for its weights, the
// constants and the mass term.
double kernel_flops(int n, bool constant, bool right_angled = false) {
    return right_angled ? 6.0 * n + 10.0 : 12.0 * n + 15.0 + 4.0 + (constant ? 7.0 : 0.0);
}

void set_counters(benchmark::State& state, double nodes, double flops_per_node, double bytes_per_node) {
    state.counters["nodes_per_s"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["flops_per_node"] = flops_per_node;
    state.counters["bytes_per_node"] = bytes_per_node;
    state.counters["GFLOPS"] =
        benchmark::Counter(nodes * flops_per_node * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["GBps"] = benchmark::Counter(nodes * bytes_per_node * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void element_operator(benchmark::State& state, bool constant, bool right_angled = false) {
    const int n = static_cast<int>(state.range(0));
    const int nelem = 512;
    const hex_operator::HexFactors f = factors(n, nelem, constant, right_angled);
    const long M = f.nodes_per_element();
    std::vector<double> u(static_cast<size_t>(nelem * M), 1.0), y(u.size());
    for (size_t k = 0; k < u.size(); ++k) u[k] = 0.001 * static_cast<double>(k % 97);
    for (auto _ : state) {
        for (int e = 1; e <= nelem; ++e)
            hex_operator::apply_element(f, e, 3.0, u.data() + (e - 1) * M, y.data() + (e - 1) * M);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, static_cast<double>(nelem) * static_cast<double>(M), kernel_flops(n, constant, right_angled),
                 (constant ? 2.0 : 9.0) * sizeof(double));
}
void BM_HexElementOperator(benchmark::State& state) { element_operator(state, false); }
void BM_HexElementOperatorConstant(benchmark::State& state) { element_operator(state, true); }
void BM_HexElementOperatorBox(benchmark::State& state) { element_operator(state, true, true); }
BENCHMARK(BM_HexElementOperator)->DenseRange(2, 12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexElementOperatorConstant)->DenseRange(2, 12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexElementOperatorBox)->DenseRange(2, 12)->Unit(benchmark::kMicrosecond);

// The numbering of a box of ne^3 elements sharing their nodes (no fixed
// dofs), element by element along x, then y, then z.
hex_operator::HexNumbering box_numbering(int n, int ne) {
    hex_operator::HexNumbering num;
    const long side = static_cast<long>(ne) * (n - 1) + 1;
    num.number = side * side * side;
    num.m = static_cast<long>(n) * n * n;
    num.dof.reserve(static_cast<size_t>(ne) * ne * ne * static_cast<size_t>(num.m));
    for (int ez = 0; ez < ne; ++ez)
        for (int ey = 0; ey < ne; ++ey)
            for (int ex = 0; ex < ne; ++ex)
                for (int k = 0; k < n; ++k)
                    for (int j = 0; j < n; ++j)
                        for (int i = 0; i < n; ++i) {
                            const long gx = static_cast<long>(ex) * (n - 1) + i, gy = static_cast<long>(ey) * (n - 1) + j,
                                       gz = static_cast<long>(ez) * (n - 1) + k;
                            num.dof.push_back(static_cast<int>(1 + gx + side * (gy + side * gz)));
                        }
    num.fixed.assign(static_cast<size_t>(num.number), 0);
    return num;
}

// The assembled operator on a box of 8^3 elements: gather, kernel and
// scatter in one pass per element, one thread.  Bytes per element node:
// its dof, the gathered value, the sum read and written, and the factors
// where stored.
void system_apply(benchmark::State& state, bool constant, bool right_angled = false) {
    const int n = static_cast<int>(state.range(0));
    const int ne = 8;
    const hex_operator::HexFactors f = factors(n, ne * ne * ne, constant, right_angled);
    const hex_operator::HexNumbering num = box_numbering(n, ne);
    const bool parallel = parameters::PARALLEL_ELEMENT_LOOPS;
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    const hex_operator::HexSystem sys(f, num, 3.0);
    std::vector<double> x(static_cast<size_t>(num.number)), y(x.size());
    for (size_t k = 0; k < x.size(); ++k) x[k] = 0.001 * static_cast<double>(k % 97);
    for (auto _ : state) {
        sys.apply(x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    parameters::PARALLEL_ELEMENT_LOOPS = parallel;
    set_counters(state, static_cast<double>(num.dof.size()), kernel_flops(n, constant, right_angled) + 1.0,
                 4.0 + 3.0 * sizeof(double) + (constant ? 0.0 : 7.0 * sizeof(double)));
}
void BM_HexSystemApply(benchmark::State& state) { system_apply(state, false); }
void BM_HexSystemApplyConstant(benchmark::State& state) { system_apply(state, true); }
void BM_HexSystemApplyBox(benchmark::State& state) { system_apply(state, true, true); }
BENCHMARK(BM_HexSystemApply)->DenseRange(4, 10, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexSystemApplyConstant)->DenseRange(4, 10, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexSystemApplyBox)->DenseRange(4, 10, 2)->Unit(benchmark::kMicrosecond);

// The element blocks: per node two passes of three directions (2N each),
// the division and the two weights; bytes: r, its weight and z, the
// element values written and summed.
void BM_HexFdmBlocks(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int nelem = 512;
    const hex_operator::HexFactors f = factors(n, nelem);
    const long M = f.nodes_per_element();
    const hex_operator::HexNumbering num = separate_numbering(f);
    std::vector<double> values;
    const std::unique_ptr<krylov::Preconditioner> blocks = hex_operator::make_fdm_blocks(f, num, 3.0, &values);
    if (!blocks) {
        state.SkipWithError("no blocks");
        return;
    }
    std::vector<double> r(static_cast<size_t>(num.number)), z(r.size());
    for (size_t k = 0; k < r.size(); ++k) r[k] = 0.001 * static_cast<double>(k % 97);
    for (auto _ : state) {
        blocks->apply(r.data(), z.data());
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
    const double nodes = static_cast<double>(num.number);
    state.counters["nodes_per_s"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate);
    const double flops_per_node = 12.0 * n + 4.0;
    const double bytes_per_node = 5.0 * sizeof(double);
    state.counters["flops_per_node"] = flops_per_node;
    state.counters["bytes_per_node"] = bytes_per_node;
    state.counters["GFLOPS"] =
        benchmark::Counter(nodes * flops_per_node * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["GBps"] = benchmark::Counter(nodes * bytes_per_node * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HexFdmBlocks)->DenseRange(4, 10, 2)->Unit(benchmark::kMicrosecond);

// The pressure's Schwarz preconditioner (additive, with its corner-level
// solve) on the same elements: per node of an element, two passes of three
// directions over the box of N + 2 a side, 2 (N + 2) flops each, times
// ((N + 2) / N)^3 box nodes per element node, and the corner weights of
// the coarse restriction and prolongation (2 x 8 x 2); bytes: r, its
// weight and z, the box values written and summed with their maps.
void BM_HexSchwarz(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int nelem = 512;
    const hex_operator::HexFactors f = factors(n, nelem);
    const hex_operator::HexNumbering num = separate_numbering(f);
    std::vector<double> values;
    const std::unique_ptr<krylov::Preconditioner> pre = hex_operator::make_schwarz(f, num, 3.0, &values, {});
    if (!pre) {
        state.SkipWithError("no Schwarz preconditioner");
        return;
    }
    std::vector<double> r(static_cast<size_t>(num.number)), z(r.size());
    for (size_t k = 0; k < r.size(); ++k) r[k] = 0.001 * static_cast<double>(k % 97);
    for (auto _ : state) {
        pre->apply(r.data(), z.data());
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
    const double nodes = static_cast<double>(num.number);
    const double grow = static_cast<double>(n + 2) * (n + 2) * (n + 2) / (static_cast<double>(n) * n * n);
    state.counters["nodes_per_s"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate);
    const double flops_per_node = grow * (12.0 * (n + 2) + 2.0) + 32.0;
    const double bytes_per_node = 5.0 * sizeof(double) + grow * (2.0 * sizeof(double) + 2.0 * 4);
    state.counters["flops_per_node"] = flops_per_node;
    state.counters["bytes_per_node"] = bytes_per_node;
    state.counters["GFLOPS"] =
        benchmark::Counter(nodes * flops_per_node * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["GBps"] = benchmark::Counter(nodes * bytes_per_node * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HexSchwarz)->DenseRange(4, 10, 2)->Unit(benchmark::kMicrosecond);

// The pressure's p-multigrid cycle on right-angled box elements (the boxes
// of channel and cavity meshes): two applications of the fine level's
// Schwarz boxes (N + 2 a side), two products, the transfers to and from
// the middle order (N / 2 + 1 a side: three passes each way, 2 N flops a
// middle node per pass at most) and the middle level's own cycle (its boxes
// twice, two of its products, the corner level).  Flops per fine node
// counted for the fine level's boxes, products and transfers only; bytes
// for r, z and the cycle's three work vectors, the box values written and
// summed with their maps.
void BM_HexPmg(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int nelem = 512;
    const hex_operator::HexFactors f = factors(n, nelem, true, true);
    const hex_operator::HexNumbering num = separate_numbering(f);
    std::vector<double> values;
    const hex_operator::HexSystem sys(f, num, 3.0);
    std::string why;
    const std::unique_ptr<krylov::Preconditioner> pre = hex_operator::make_pmg(f, num, 3.0, sys, &values, {}, &why);
    if (!pre) {
        state.SkipWithError(("no p-multigrid: " + why).c_str());
        return;
    }
    std::vector<double> r(static_cast<size_t>(num.number)), z(r.size());
    for (size_t k = 0; k < r.size(); ++k) r[k] = 0.001 * static_cast<double>(k % 97);
    for (auto _ : state) {
        pre->apply(r.data(), z.data());
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
    const double nodes = static_cast<double>(num.number);
    const double grow = static_cast<double>(n + 2) * (n + 2) * (n + 2) / (static_cast<double>(n) * n * n);
    const double flops_per_node = 2.0 * grow * (12.0 * (n + 2) + 2.0) + 2.0 * (6.0 * n + 8.0) + 2.0 * 6.0 * n;
    const double bytes_per_node = 8.0 * sizeof(double) + 2.0 * grow * (2.0 * sizeof(double) + 2.0 * 4);
    set_counters(state, nodes, flops_per_node, bytes_per_node);
}
BENCHMARK(BM_HexPmg)->DenseRange(4, 10, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
