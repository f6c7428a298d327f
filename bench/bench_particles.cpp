// Particle tracker core: the element-side adjacency build of a 400 x 250
// quadrilateral mesh (10^5 elements) and of a 40^3 hexahedral box (64,000
// elements), and the walks across element sides: 256 particles each crossing
// several elements of a 40 x 40 quadrilateral grid (N = 5) and of an
// 8 x 8 x 8 hexahedral box (N = 4, every crossing located afresh), on one
// thread and on all threads.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <random>
#include <vector>

#include "core/array.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_adjacency.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "particles/ptcl_walk.hpp"

namespace {

// Times two parts of the particle tracker on synthetic meshes: the adjacency build alone, and
// GUIDED_SEARCH over a fixed set of particles. All inputs pass through namespace-level globals, so
// each benchmark rebuilds the tables it needs before its timed loop, and the helpers free an array
// before allocating it at a new size. The walk benchmark must go from grid and mesh through
// adjacency and rates to particle placement, because the node count sizes the rate arrays and the
// element count bounds the random starting elements.
void set_grid(int ndim, int n) {
    mesh::NDIM = ndim;
    parameters::N = n;
    mesh::NPEREL = ndim == 2 ? n * n : n * n * n;
    // Nodes off the element sides: N = 5 in 2D gives 3 * 3 = 9 of 25, leaving NB = 16; N = 4 in 3D
    // gives 8 of 64, leaving NB = 56.
    mesh::NI = ndim == 2 ? (n - 2) * (n - 2) : (n - 2) * (n - 2) * (n - 2);
    mesh::NB = mesh::NPEREL - mesh::NI;
    mesh::N_R = ndim == 2 ? 1 : n;
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, ndim, n);
}

// nx x ny quadrilaterals, corners anticlockwise; vertices 1 + i + (nx + 1) j.
void quad_grid(int nx, int ny) {
    mesh::NDIM = 2;
    mesh::NELEM = nx * ny;
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    // With nx = 40 a row holds 41 vertices, so element 1 gets corners 1, 2, 43, 42.
    auto id = [&](int i, int j) { return 1 + i + (nx + 1) * j; };
    int e = 1;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i, ++e) {
            const int v[4] = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
            for (int k = 1; k <= 4; ++k) mesh::MSH_ELEMS(e).N(k) = v[k - 1];
        }
}

// n^3 hexahedra filling [0, 1]^3, with vertex coordinates.
void hex_box(int n) {
    mesh::NDIM = 3;
    mesh::NELEM = n * n * n;
    // For n = 8 a row holds 9 vertices and a layer 81: id(1, 1, 1) = 1 + 1 + 9 * 10 = 92, and the
    // last corner is 729 = 9^3, the size allocated below.
    auto id = [&](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate((n + 1) * (n + 1) * (n + 1));
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                auto& v = mesh::MSH_NODES(id(i, j, k));
                // The cast keeps this from being an integer division, which would give 0 for every
                // i below n.
                v.X = static_cast<double>(i) / n;
                v.Y = static_cast<double>(j) / n;
                v.Z = static_cast<double>(k) / n;
            }
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    int e = 1;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i, ++e) {
                // Corners of the layer at k in anticlockwise order, then those of the layer at k +
                // 1 in the same order, so corner m + 4 lies directly above corner m.
                const int v[8] = {id(i, j, k),     id(i + 1, j, k),     id(i + 1, j + 1, k),     id(i, j + 1, k),
                                  id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
                for (int m = 1; m <= 8; ++m) mesh::MSH_ELEMS(e).N(m) = v[m - 1];
                for (int m = 1; m <= 6; ++m) mesh::MSH_ELEMS(e).B(m) = 0;
            }
}

void BM_Adjacency(benchmark::State& state) {
    if (state.range(0) == 2)
        quad_grid(400, 250);
    else
        hex_box(40);
    // The mesh is made once, outside the timing; each iteration repeats the whole adjacency build
    // on that same mesh.
    for (auto _ : state) {
        ptcl_tracking::BUILD_BNDRY_ADJACENCY_INFO();
        benchmark::DoNotOptimize(ptcl_tracking_data::ADJACENT_BNDRYS.data());
    }
    state.counters["elements"] = mesh::NELEM;
}
BENCHMARK(BM_Adjacency)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

constexpr int PARTICLES = 256;

// The fixed seed gives runs with different thread counts the same particles for a given element
// count. Element numbers are 1-based with both ends included, and coordinates within 0.9 of the
// centre keep each start off the element sides at -1 and 1.
void place_particles(int elements) {
    using namespace ptcl_tracking_data;
    NUM_PTCLS = PARTICLES;
    // Integer and real arrays need separate loops, since a braced list of pointers must have a
    // single element type.
    for (auto* a : {&PTCL_ELEM, &PTCL_ID}) {
        a->deallocate();
        a->allocate(PARTICLES);
    }
    for (auto* a : {&PTCL_XI1, &PTCL_XI2, &PTCL_XI3}) {
        a->deallocate();
        a->allocate(PARTICLES);
    }
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> u(-0.9, 0.9);
    std::uniform_int_distribution<int> el(1, elements);
    for (int p = 1; p <= PARTICLES; ++p) {
        PTCL_ELEM(p) = el(rng);
        PTCL_XI1(p) = u(rng);
        PTCL_XI2(p) = u(rng);
        PTCL_XI3(p) = u(rng);
        PTCL_ID(p) = p;
    }
}

// Gives every element node the same rates, so the speed does not depend on where a particle is.
// NEL_NODES must already be set, as it sizes the arrays.
void rates(double r1, double r2, double r3) {
    using namespace ptcl_tracking_data;
    const double r[3] = {r1, r2, r3};
    int k = 0;
    for (auto* a : {&U_XI1_N1, &U_XI2_N1, &U_XI3_N1}) {
        a->deallocate();
        a->allocate(mesh::NEL_NODES);
        a->fill(r[k++]);
    }
}

void run_walks(benchmark::State& state) {
    const int threads = state.range(1) == 0 ? omp_get_max_threads() : static_cast<int>(state.range(1));
    long legs_end = 0;
    for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) reduction(+ : legs_end)
        for (int p = 1; p <= PARTICLES; ++p) {
            // Declared inside the loop body, so each particle, and with it each thread, has its
            // own result variables.
            int e = 0;
            double a = 0.0, b = 0.0, c = 0.0;
            ptcl_tracking::GUIDED_SEARCH(p, e, a, b, &c);
            // The sum only gives the search results a use; it adds up the values left in e and is
            // not a count of sides crossed.
            legs_end += e;
        }
    }
    benchmark::DoNotOptimize(legs_end);
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * PARTICLES);
}

void BM_Walk(benchmark::State& state) {
    const bool quad = state.range(0) == 2;
    if (quad) {
        set_grid(2, 5);
        quad_grid(40, 40);
        mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
        ptcl_tracking::BUILD_BNDRY_ADJACENCY_INFO();
        // A few sides crossed per particle.
        rates(4.0, 3.0, 0.0);
        // DT * TRACK_STEPS is 1.0, and over that time a rate of 4.0 covers 4 reference units, two
        // widths of an element spanning -1 to 1; the rate of 3.0 covers one and a half.
        parameters::DT = 0.1;
        parameters::TRACK_STEPS = 10;
    } else {
        set_grid(3, 4);
        hex_box(8);
        mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
        parameters::NUM_BOUNDARY_FOR_CURVATURE = 0;
        mesh::BOUNDARY_FOR_CURVATURE.deallocate();
        // An empty list to match the count of 0 set above.
        mesh::BOUNDARY_FOR_CURVATURE.allocate(0);
        // Extra mesh tables that only the hexahedral case builds, once set_grid and hex_box have
        // filled the nodes, numbering and vertices.
        mesh::MAKE_LOCAL_SORT();
        mesh::MAKE_BMAP();
        mesh::MAKE_JACOBIANS_3D();
        ptcl_tracking::BUILD_BNDRY_ADJACENCY_INFO();
        // A few faces crossed per particle.
        rates(2.0, 1.5, 1.0);
        parameters::DT = 0.1;
        parameters::TRACK_STEPS = 10;
    }
    // Comes after the branch because NELEM depends on it: 1600 quadrilaterals or 512 hexahedra.
    place_particles(mesh::NELEM);
    run_walks(state);
}
// Second argument 0: all threads of the machine.
BENCHMARK(BM_Walk)->Args({2, 1})->Args({2, 0})->Args({3, 1})->Args({3, 0})->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
