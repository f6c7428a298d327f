// Point interpolation and point location.  ELEMENTAL_INTERP on one element
// at N = 5 and 8 in 2D and 3D; FIND_PARA_COORDS for random points of the
// unit square cut into 100 x 100 square elements at N = 7 (490,000 node
// slots), the node coordinates and inverse mapping handed in, on one thread
// and on a team that shares the points.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <array>
#include <random>
#include <vector>

#include "core/array.hpp"
#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"

namespace {

// Resets the global grid state for ndim dimensions and n nodes per side, so one process can move
// between sizes. NPEREL is n to the power ndim: 64 for n = 8 in 2D, 512 in 3D.
void set_grid(int ndim, int n) {
    mesh::NDIM = ndim;
    parameters::N = n;
    mesh::NPEREL = ndim == 2 ? n * n : n * n * n;
    // The tables are freed and allocated again because their length follows n. They must have the
    // new size before GET_GLL_PTS receives them.
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, ndim, n);
}

void BM_ElementalInterp(benchmark::State& state) {
    const int ndim = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    set_grid(ndim, n);
    std::vector<double> vals(static_cast<size_t>(mesh::NPEREL));
    // Repeatable nodal values between 0 and 0.096: k = 10 gives 100 % 97 = 3, hence 0.003.
    for (size_t k = 0; k < vals.size(); ++k) vals[k] = 0.001 * static_cast<double>(k * k % 97);
    // Parametric coordinates inside [-1, 1]. The view below has length ndim, so the planar cases
    // use just the first two.
    const std::array<double, 3> x = {0.31, -0.42, 0.77};
    for (auto _ : state) {
        double v = 0.0;
        domain_interp::ELEMENTAL_INTERP(core::View1<const double>(x.data(), ndim),
                                        core::View1<const double>(vals.data(), mesh::NPEREL), v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ElementalInterp)->Args({2, 5})->Args({2, 8})->Args({3, 5})->Args({3, 8});

constexpr int SIDE = 100, NODES = 7;

struct SquareMesh {
    std::vector<double> x, y, zero, two_over_h;
};

// Built once, on first use. The initialiser also sets the global grid that locate reads, and later
// calls don't restore it, so no set_grid with another size may come between this and a search.
const SquareMesh& square_mesh() {
    static SquareMesh m = [] {
        set_grid(2, NODES);
        mesh::NELEM = SIDE * SIDE;
        mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
        SquareMesh s;
        const size_t slots = static_cast<size_t>(mesh::NEL_NODES);
        s.x.resize(slots);
        s.y.resize(slots);
        s.zero.assign(slots, 0.0);
        const double h = 1.0 / SIDE;
        // An element of width h spans a parametric length of 2, so the derivative is 2/h = 200 in
        // every slot.
        s.two_over_h.assign(slots, 2.0 / h);
        for (int i = 0; i < SIDE; ++i)
            for (int j = 0; j < SIDE; ++j) {
                // Elements count from 1, with j (along y) running fastest: i = 2, j = 3 is element
                // 204.
                const long e = static_cast<long>(i) * SIDE + j + 1;
                for (long p = 1; p <= NODES; ++p)
                    for (long q = 1; q <= NODES; ++q) {
                        // Each element owns a block of NPEREL slots, so nodes on shared sides are
                        // stored once per element. Element 204 starts at slot 203 * 49 = 9947; the
                        // last -1 turns the map's 1-based number into an index.
                        const size_t slot = static_cast<size_t>((e - 1) * mesh::NPEREL + mesh::ELEM_NUM_MAP(p, q, 1) - 1);
                        s.x[slot] = h * (i + 0.5 * (mesh::XI(p) + 1.0));
                        s.y[slot] = h * (j + 0.5 * (mesh::XI(q) + 1.0));
                    }
            }
        return s;
    }();
    return m;
}

// One point: xi1 runs with x, xi2 with y, so d(xi1)/dx (Z2_D1) and
// d(xi2)/dy (Z1_D2) are 2/h and the cross terms zero.
int locate(const SquareMesh& m, const std::array<double, 2>& p, std::array<double, 2>& xi) {
    auto v = [](const std::vector<double>& a) { return core::View1<const double>(a.data(), static_cast<long>(a.size())); };
    const core::View1<const double> none;
    // Stays 0 unless the search sets it; since elements count from 1, the caller takes a positive
    // value as found.
    int e = 0;
    domain_interp::FIND_PARA_COORDS(mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP,
                                    core::View1<const double>(mesh::XI.data(), NODES),
                                    core::View1<const double>(p.data(), 2), core::View1<double>(xi.data(), 2), e,
                                    v(m.zero), v(m.two_over_h), none, v(m.two_over_h), v(m.zero), none, none,
                                    none, none, v(m.x), v(m.y));
    return e;
}

std::vector<std::array<double, 2>> random_points(int count) {
    // The fixed seed gives each thread count the same points, which keeps their times comparable.
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::array<double, 2>> pts(static_cast<size_t>(count));
    for (auto& p : pts) p = {u(rng), u(rng)};
    return pts;
}

void BM_FindParaCoords(benchmark::State& state) {
    const SquareMesh& m = square_mesh();
    const int threads = state.range(0) == 0 ? omp_get_max_threads() : static_cast<int>(state.range(0));
    const int count = 64;
    const std::vector<std::array<double, 2>> pts = random_points(count);
    long found = 0;
    for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1) reduction(+ : found)
        // Points are handed out one at a time, so a thread with a quick search takes the next.
        // Each pass has its own xi, and found is summed by the reduction.
        for (int k = 0; k < count; ++k) {
            std::array<double, 2> xi{};
            found += locate(m, pts[static_cast<size_t>(k)], xi) > 0;
        }
    }
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * count);
    // Every search must succeed: 10 iterations need 640 hits. Checking after the loop keeps it out
    // of the timing.
    if (found != static_cast<long>(state.iterations()) * count) state.SkipWithError("a point was not found");
}
// 0: all threads of the machine.
BENCHMARK(BM_FindParaCoords)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
