// Start-up numbering cost on structured meshes at N = 8: element-local map
// and sort lists, geometry numbering, per-variable numbering of u, v, w, p
// and the occurrence lists.  Each family runs a mesh and its half, so the
// reported complexity shows how the cost grows with the element count.
#include <benchmark/benchmark.h>

#include "app/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace {

constexpr int SIDE = 8;

int ipow(int b, int e) {
    int r = 1;
    for (int k = 0; k < e; ++k) r *= b;
    return r;
}

void set_sizes(int ndim, int nelem) {
    mesh::NDIM = ndim;
    parameters::N = SIDE;
    parameters::SCALAR_ACTIVE = false;
    mesh::NELEM = nelem;
    mesh::NPEREL = ipow(SIDE, ndim);
    mesh::NB = mesh::NPEREL - ipow(SIDE - 2, ndim);
    mesh::NI = mesh::NPEREL - mesh::NB;
    mesh::N_R = ipow(SIDE, ndim - 2);
    mesh::NEL_NODES = nelem * mesh::NPEREL;
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(nelem);
}

void quadrilaterals(int nx, int ny) {
    set_sizes(2, nx * ny);
    auto id = [nx](int i, int j) { return 1 + i + (nx + 1) * j; };
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            auto& v = mesh::MSH_ELEMS(++e).N;
            v(1) = id(i, j);
            v(2) = id(i + 1, j);
            v(3) = id(i + 1, j + 1);
            v(4) = id(i, j + 1);
        }
}

void hexahedra(int nx, int ny, int nz) {
    set_sizes(3, nx * ny * nz);
    auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    int e = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                auto& v = mesh::MSH_ELEMS(++e).N;
                v(1) = id(i, j, k);
                v(2) = id(i + 1, j, k);
                v(3) = id(i + 1, j + 1, k);
                v(4) = id(i, j + 1, k);
                v(5) = id(i, j, k + 1);
                v(6) = id(i + 1, j, k + 1);
                v(7) = id(i + 1, j + 1, k + 1);
                v(8) = id(i, j + 1, k + 1);
            }
}

void number_everything() {
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, mesh::NDIM, parameters::N);
    mesh::MAKE_LOCAL_SORT();
    mesh::MAKE_BMAP();
    const int total = mesh::NELEM * mesh::NI + mesh::NBNDRY_X;
    mesh::NBNDRY_U = mesh::NBNDRY_V = mesh::NBNDRY_W = mesh::NBNDRY_P = mesh::NBNDRY_X;
    mesh::NUMBER_U = mesh::NUMBER_V = mesh::NUMBER_W = mesh::NUMBER_P = total;
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W,
                    &mesh::GLOBAL_NUMBER_P})
        mesh::MAKE_VAR_GLOBAL_NUMBER(*g, mesh::NBNDRY_X, mesh::BMAP_X.view());
    mesh::MAKE_GLOBAL_INDICES();
}

void BM_NumberQuadrilaterals(benchmark::State& state) {
    quadrilaterals(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        number_everything();
        benchmark::DoNotOptimize(mesh::GLBL_P_SORT_NODE.data());
    }
    state.SetComplexityN(mesh::NELEM);
    state.counters["elements"] = mesh::NELEM;
    state.counters["nodes"] = mesh::NUMBER_X;
}
BENCHMARK(BM_NumberQuadrilaterals)
    ->Args({100, 50})
    ->Args({100, 100})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Geometry numbering alone, where the element searches happen.
void BM_GeometryNumberingQuadrilaterals(benchmark::State& state) {
    quadrilaterals(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 2, SIDE);
    mesh::MAKE_LOCAL_SORT();
    for (auto _ : state) mesh::MAKE_BMAP();
    state.SetComplexityN(mesh::NELEM);
}
BENCHMARK(BM_GeometryNumberingQuadrilaterals)
    ->Args({100, 50})
    ->Args({100, 100})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_NumberHexahedra(benchmark::State& state) {
    hexahedra(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
              static_cast<int>(state.range(2)));
    for (auto _ : state) {
        number_everything();
        benchmark::DoNotOptimize(mesh::GLBL_P_SORT_NODE.data());
    }
    state.SetComplexityN(mesh::NELEM);
    state.counters["elements"] = mesh::NELEM;
    state.counters["nodes"] = mesh::NUMBER_X;
}
BENCHMARK(BM_NumberHexahedra)
    ->Args({20, 20, 10})
    ->Args({20, 20, 20})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_GeometryNumberingHexahedra(benchmark::State& state) {
    hexahedra(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
              static_cast<int>(state.range(2)));
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 3, SIDE);
    mesh::MAKE_LOCAL_SORT();
    for (auto _ : state) mesh::MAKE_BMAP();
    state.SetComplexityN(mesh::NELEM);
}
BENCHMARK(BM_GeometryNumberingHexahedra)
    ->Args({20, 20, 10})
    ->Args({20, 20, 20})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
