// Start-up numbering cost on structured meshes at N = 8: element-local map
// and sort lists, geometry numbering, per-variable numbering of u, v, w, p
// and the occurrence lists, the whole start-up build of a channel with its
// geometry and boundary maps, and the geometry of a box of hexahedra.  Each family runs a mesh and its half, so the
// reported complexity shows how the cost grows with the element count.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace {

constexpr int SIDE = 8;

// Integer power by repeated multiplication. An exponent of 0 gives 1, which N_R relies on in 2D.
int ipow(int b, int e) {
    int r = 1;
    for (int k = 0; k < e; ++k) r *= b;
    return r;
}

// Derives the node counts from the side length. Interior nodes form a block of side - 2 per
// direction, and NB is the rest: at side 8, 64 = 36 + 28 in 2D and 512 = 216 + 296 in 3D.
// MSH_ELEMS is replaced, so vertices and side tags must be filled in afterwards.
void set_sizes(int ndim, int nelem, int side = SIDE) {
    mesh::NDIM = ndim;
    parameters::N = side;
    parameters::SCALAR_ACTIVE = false;
    mesh::NELEM = nelem;
    mesh::NPEREL = ipow(side, ndim);
    mesh::NB = mesh::NPEREL - ipow(side - 2, ndim);
    mesh::NI = mesh::NPEREL - mesh::NB;
    mesh::N_R = ipow(side, ndim - 2);
    mesh::NEL_NODES = nelem * mesh::NPEREL;
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(nelem);
}

void quadrilaterals(int nx, int ny) {
    set_sizes(2, nx * ny);
    // Vertices count from 1, row by row along x. The corners go counter-clockwise: with nx = 100
    // the first element has 1, 2, 103, 102.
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

void hexahedra(int nx, int ny, int nz, int side = SIDE) {
    set_sizes(3, nx * ny * nz, side);
    // Vertices run along x, then y, then z. Corners 1 to 4 go round the lower face and 5 to 8 lie
    // above them in the same order: in a 20 x 20 base the first element has 1, 2, 23, 22 and 442,
    // 443, 464, 463.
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

// Numbers the geometry and then all four variables on the current mesh. It runs again on the same
// globals in every timed iteration, so each pass must replace the results of the one before.
void number_everything() {
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, mesh::NDIM, parameters::N);
    mesh::MAKE_LOCAL_SORT();
    mesh::MAKE_BMAP();
    // Interior nodes belong to one element, while nodes on element sides are shared and counted
    // once. For 100 x 50 elements that is 5000 * 36 = 180,000 plus 66,051, or 246,051 = 701 * 351.
    // NBNDRY_X is read only after MAKE_BMAP has run.
    const int total = mesh::NELEM * mesh::NI + mesh::NBNDRY_X;
    // No boundary conditions are applied here, so each variable takes the geometry's counts and
    // its map BMAP_X.
    mesh::NBNDRY_U = mesh::NBNDRY_V = mesh::NBNDRY_W = mesh::NBNDRY_P = mesh::NBNDRY_X;
    mesh::NUMBER_U = mesh::NUMBER_V = mesh::NUMBER_W = mesh::NUMBER_P = total;
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W,
                    &mesh::GLOBAL_NUMBER_P})
        mesh::MAKE_VAR_GLOBAL_NUMBER(*g, mesh::NBNDRY_X, mesh::BMAP_X.view());
    mesh::MAKE_GLOBAL_INDICES();
}

void BM_NumberQuadrilaterals(benchmark::State& state) {
    // The mesh is laid out before the loop and is not timed.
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
    // The element map and sort lists are prepared once, outside the timing, leaving MAKE_BMAP
    // alone in the loop.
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
    // The two argument sets give 4000 and 8000 elements; that doubling is what the complexity fit
    // works from.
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

// The whole start-up build after the input is read, on an nx x ny channel of
// unit squares: walls (tags 1 and 3) Dirichlet for the velocity, a
// time-dependent inflow (tag 4) and an outlet with Dirichlet pressure (tag 2).
void channel_case(int nx, int ny) {
    // Must come first: it replaces MSH_ELEMS, which would discard side tags set earlier.
    quadrilaterals(nx, ny);
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate((nx + 1) * (ny + 1));
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            // The same vertex formula as in quadrilaterals; the two must agree or elements would
            // pick up the wrong coordinates.
            auto& v = mesh::MSH_NODES(1 + i + (nx + 1) * j);
            v.X = i;
            v.Y = j;
        }
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Sides follow the corner order: bottom, right, top, left. A tag of 0 marks a side
            // inside the mesh; the element at i = 0, j = 0 gets tags 1 and 4.
            auto& b = mesh::MSH_ELEMS(++e).B;
            b(1) = j == 0 ? 1 : 0;
            b(2) = i == nx - 1 ? 2 : 0;
            b(3) = j == ny - 1 ? 3 : 0;
            b(4) = i == 0 ? 4 : 0;
        }
    parameters::NUM_BNDRYS = 4;
    parameters::NUM_KINKS = 0;
    parameters::NUM_BOUNDARY_FOR_CURVATURE = 0;
    mesh::BNDRY_ID.deallocate();
    // Indexed from 0, so that the untagged sides have an entry too.
    mesh::BNDRY_ID.allocate(core::Dim(0, 4));
    const int codes[5] = {0, 1110, 2221, 1110, 1110};
    for (int t = 0; t <= 4; ++t) mesh::BNDRY_ID(t) = codes[t];
    for (auto* a : {&mesh::USR_DEF_FN_U, &mesh::USR_DEF_FN_V, &mesh::USR_DEF_FN_W, &mesh::USR_DEF_FN_P,
                    &mesh::USR_DEF_FN_S}) {
        a->deallocate();
        a->allocate(4);
        for (int t = 1; t <= 4; ++t) (*a)(t) = "0.0";
    }
    // Set after the loop, which would otherwise overwrite it with the constant.
    mesh::USR_DEF_FN_U(4) = "sin(t)*y*(1-y)";
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    // Only sized here; start_up_build fills them through GET_GLL_PTS.
    mesh::XI.allocate(SIDE);
    mesh::WI.allocate(SIDE);
    mesh::DIJ.allocate(SIDE, SIDE);
}

// Needs the mesh, tags and sized tables from channel_case. The GLL tables are filled before the
// derivative and Jacobian steps, and the geometry map precedes the per-variable maps. Unlike
// number_everything, it sets no variable counts by hand.
void start_up_build() {
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 2, parameters::N);
    mesh::MAKE_LOCAL_SORT();
    mesh::MAKE_BMAP();
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MAKE_DXIS();
    mesh::MAKE_JACOBIANS();
    mesh::MAKE_VAR_BMAPS();
    mesh::MAKE_GLOBAL_INDICES();
}

// The build's console lines go to the null device while it is timed.
class QuietOutput {
public:
    QuietOutput() {
        // Text already buffered is written out first, or it would end up in the null device.
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        // Descriptor 1 now refers to the null device by itself, so the extra descriptor can be
        // closed.
        dup2(null, 1);
        close(null);
    }
    ~QuietOutput() {
        // Flushed while output is still diverted; otherwise buffered build lines would appear on
        // the console after the restore.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    // A copy would restore and close the same saved descriptor twice.
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int saved_ = -1;
};

void BM_StartUpQuadrilaterals(benchmark::State& state) {
    channel_case(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    {
        // The inner block ends the diversion before the function returns, so the benchmark's own
        // report still reaches the console.
        QuietOutput quiet;
        for (auto _ : state) {
            start_up_build();
            benchmark::DoNotOptimize(mesh::INDX_EL_TO_X.data());
        }
    }
    state.SetComplexityN(mesh::NELEM);
    state.counters["elements"] = mesh::NELEM;
    state.counters["dofs_u"] = mesh::NUMBER_U;
}
BENCHMARK(BM_StartUpQuadrilaterals)
    ->Args({50, 50})
    ->Args({100, 100})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The hexahedral geometry (node coordinates, mapping derivatives and
// Jacobians) of an nx x ny x nz box of unit cubes at 6 nodes per side, on
// its numbering built once.
void BM_GeometryHexahedra(benchmark::State& state) {
    constexpr int side = 6;
    const int nx = static_cast<int>(state.range(0)), ny = static_cast<int>(state.range(1)),
              nz = static_cast<int>(state.range(2));
    // The side is passed explicitly because the default is 8; the node counts must match the
    // tables allocated below with 6.
    hexahedra(nx, ny, nz, side);
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate((nx + 1) * (ny + 1) * (nz + 1));
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                auto& v = mesh::MSH_NODES(1 + i + (nx + 1) * (j + (ny + 1) * k));
                v.X = i;
                v.Y = j;
                v.Z = k;
            }
    parameters::NUM_BOUNDARY_FOR_CURVATURE = 0;
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(side);
    mesh::WI.allocate(side);
    mesh::DIJ.allocate(side, side);
    // The numbering and GLL tables are inputs to the geometry, so they are made once, in this
    // order, before timing starts.
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 3, side);
    mesh::MAKE_LOCAL_SORT();
    mesh::MAKE_BMAP();
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    for (auto _ : state) {
        mesh::MAKE_JACOBIANS_3D();
        benchmark::DoNotOptimize(mesh::JACOBIANS.data());
    }
    state.SetComplexityN(mesh::NELEM);
    state.counters["elements"] = mesh::NELEM;
    state.counters["nodes"] = mesh::NUMBER_X;
}
BENCHMARK(BM_GeometryHexahedra)
    ->Args({20, 20, 10})
    ->Args({20, 20, 20})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The boundary maps alone, on the mesh built once.
void BM_BoundaryMapsQuadrilaterals(benchmark::State& state) {
    channel_case(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    {
        QuietOutput quiet;
        // One full build supplies the numbering that the maps start from; the loop then repeats
        // only MAKE_VAR_BMAPS on it.
        start_up_build();
        for (auto _ : state) {
            mesh::MAKE_VAR_BMAPS();
            benchmark::DoNotOptimize(mesh::INDX_EL_TO_X.data());
        }
    }
    state.SetComplexityN(mesh::NELEM);
}
BENCHMARK(BM_BoundaryMapsQuadrilaterals)
    ->Args({50, 50})
    ->Args({100, 100})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
