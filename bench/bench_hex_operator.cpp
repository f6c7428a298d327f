// The sum-factorised hexahedral element operator per N: element after
// element over a block of 512 elements whose factors stream from memory, as
// in a solve.  Counters: nodes per second, and per node the flops of the
// kernel (two passes of three directions, 2N each, the six factors and the
// mass term) and the bytes it reads and writes (seven factors, the input
// and the result), against which the core's peak and memory bandwidth set
// the bound.  The Helmholtz systems' element blocks by fast
// diagonalisation the same way, over a numbering whose elements share no
// dof (the gathers and sums of a solve without its reuse of shared nodes),
// and the pressure's Schwarz preconditioner on the same numbering.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/array.hpp"
#include "mesh/gll.hpp"
#include "operators/hex_fdm.hpp"
#include "operators/hex_operator.hpp"
#include "operators/hex_schwarz.hpp"
#include "platform/krylov.hpp"

namespace {

hex_operator::HexFactors factors(int n, int nelem) {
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
    f.factors.resize(static_cast<size_t>(nelem) * 7 * static_cast<size_t>(M));
    for (size_t k = 0; k < f.factors.size(); ++k) {
        const long c = static_cast<long>(k / static_cast<size_t>(M)) % 7;
        f.factors[k] = (c == 0 || c == 3 || c == 5 || c == 6) ? 1.0 + 0.01 * static_cast<double>(k % 7) : 0.05;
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
    num.dof.resize(static_cast<size_t>(num.number));
    num.occ_start.resize(static_cast<size_t>(num.number) + 1);
    num.occ.resize(static_cast<size_t>(num.number));
    for (long k = 0; k < num.number; ++k) {
        num.dof[static_cast<size_t>(k)] = static_cast<int>(k + 1);
        num.occ_start[static_cast<size_t>(k)] = k;
        num.occ[static_cast<size_t>(k)] = k;
    }
    num.occ_start[static_cast<size_t>(num.number)] = num.number;
    num.fixed.assign(static_cast<size_t>(num.number), 0);
    return num;
}

void BM_HexElementOperator(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int nelem = 512;
    const hex_operator::HexFactors f = factors(n, nelem);
    const long M = f.nodes_per_element();
    std::vector<double> u(static_cast<size_t>(nelem * M), 1.0), y(u.size());
    for (size_t k = 0; k < u.size(); ++k) u[k] = 0.001 * static_cast<double>(k % 97);
    for (auto _ : state) {
        for (int e = 1; e <= nelem; ++e)
            hex_operator::apply_element(f, e, 3.0, u.data() + (e - 1) * M, y.data() + (e - 1) * M);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    const double nodes = static_cast<double>(nelem) * static_cast<double>(M);
    state.counters["nodes_per_s"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate);
    const double flops_per_node = 12.0 * n + 15.0 + 4.0;
    const double bytes_per_node = 9.0 * sizeof(double);
    state.counters["flops_per_node"] = flops_per_node;
    state.counters["bytes_per_node"] = bytes_per_node;
    state.counters["GFLOPS"] =
        benchmark::Counter(nodes * flops_per_node * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["GBps"] = benchmark::Counter(nodes * bytes_per_node * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HexElementOperator)->DenseRange(2, 12)->Unit(benchmark::kMicrosecond);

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

}  // namespace
