// Flow-field Tecplot files of a 4,000-element quadrilateral mesh at N = 8:
// the channel [0, 8] x [0, 5] of 80 x 50 elements (256,000 element nodes)
// with a Poiseuille flow set directly on the nodes.  The mass weights and the
// derivative operators are the system's own; the files go to a temporary
// folder and the writer's console lines are discarded.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <fcntl.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/runtime.hpp"
#include "input/user_vars.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "output/tec_out.hpp"
#include "particles/ptcl_state.hpp"
#include "timeint/ti_vect.hpp"

namespace {

constexpr int NX = 80, NY = 50, NODES = 8;
constexpr double LX = 8.0, LY = 5.0;

// Runs f with standard output sent to /dev/null.
template <class F>
void quietly(F&& f) {
    // Whatever is already buffered must reach the real standard output before descriptor 1
    // changes, or it would vanish into /dev/null together with the output of f.
    core::out_flush();
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    f();
    // The same flush in the other direction: text that f left in the buffers has to leave while
    // descriptor 1 still points to /dev/null, or it would show up after the restore.
    core::out_flush();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
}

// Fills the global mesh, numbering, operator and flow state by hand instead of reading a case. The
// static flag makes the set-up run once, so the registered argument sets share one mesh and one
// flow.
void build_case() {
    static bool built = false;
    if (built) return;
    built = true;
    core::init_runtime();
    parameters::NUM_THREADS = core::team_size();
    const int n = NODES;
    mesh::NDIM = 2;
    parameters::N = n;
    parameters::SCALAR_ACTIVE = parameters::WVEL_ACTIVE = parameters::AXISYMMETRIC = false;
    parameters::PERT_ACTIVE = false;
    parameters::NPERT = 0;
    parameters::PGRAD_X = parameters::PGRAD_Y = parameters::PGRAD_Z = 0.0;
    ptcl_tracking_data::NUM_PTCLS = 0;
    user_vars::NUM_USRVARS = 0;
    mesh::NELEM = NX * NY;
    mesh::NPEREL = n * n;
    // With n = 8 an element has 64 nodes: 36 inside (NI) and 28 on its sides (NB).
    mesh::NI = (n - 2) * (n - 2);
    mesh::NB = mesh::NPEREL - mesh::NI;
    mesh::N_R = 1;
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    mesh::HAS_INNER_NODES = true;
    mesh::MSH_NODES.allocate((NX + 1) * (NY + 1));
    for (int j = 0; j <= NY; ++j)
        for (int i = 0; i <= NX; ++i) {
            // Vertices are numbered from 1, row by row with x running fastest: i = 0, j = 1 gives
            // 82, directly above vertex 1. Multiplying before dividing puts the last vertex
            // exactly on LX and LY.
            auto& v = mesh::MSH_NODES(j * (NX + 1) + i + 1);
            v.X = LX * i / NX;
            v.Y = LY * j / NY;
        }
    // Corners counter-clockwise from the lower left.
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    int e = 0;
    for (int j = 0; j < NY; ++j)
        for (int i = 0; i < NX; ++i) {
            auto& c = mesh::MSH_ELEMS(++e).N;
            // Element 1 gets the vertices 1, 2, 83, 82; a step up one row adds NX + 1 = 81.
            c(1) = j * (NX + 1) + i + 1;
            c(2) = c(1) + 1;
            c(3) = c(2) + NX + 1;
            c(4) = c(1) + NX + 1;
        }
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, 2, n);
    mesh::MAKE_LOCAL_SORT();
    mesh::MAKE_BMAP();
    // Counts and lists are emptied together before the Jacobians are made: this mesh has neither
    // curved sides nor kinks.
    parameters::NUM_BOUNDARY_FOR_CURVATURE = 0;
    mesh::BOUNDARY_FOR_CURVATURE.allocate(0);
    parameters::NUM_KINKS = 0;
    mesh::KINK_ELEM.allocate(0);
    mesh::KINK_VERTEX.allocate(0);
    quietly([] {
        mesh::MAKE_JACOBIANS();
        mesh::MAKE_DXIS();
    });
    // Each variable takes the geometry numbering unchanged, so one index g addresses the same node
    // in every field. The loop that sets U_G3 and P_G from GLOBAL_X and GLOBAL_Y relies on this.
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W,
                    &mesh::GLOBAL_NUMBER_P, &mesh::GLOBAL_NUMBER_S})
        g->copy_from(mesh::GLOBAL_NUMBER);
    mesh::NUMBER_U = mesh::NUMBER_V = mesh::NUMBER_W = mesh::NUMBER_P = mesh::NUMBER_S = mesh::NUMBER_X;
    mesh::INDX_EL_TO_X.allocate(mesh::NEL_NODES);
    // Node k of element el lands at (el - 1) * 64 + k, so node 3 of element 2 is entry 67.
    for (int el = 1; el <= mesh::NELEM; ++el)
        for (int k = 1; k <= mesh::NPEREL; ++k)
            mesh::INDX_EL_TO_X(static_cast<long>(el - 1) * mesh::NPEREL + k) = mesh::GLOBAL_NUMBER(k, el);
    quietly([] {
        element::MAKE_WE();
        element::assemble_inverse_mass();
        element::MAKE_RADIAL_COORDINATE_MATRICES();
    });
    parameters::DERIV_METHOD = 1;
    spatial_derivs::build_sparse_operators();
    for (auto* f : {&ti_vect::U_G3, &ti_vect::V_G3, &ti_vect::W_G3, &ti_vect::S_G3, &ti_vect::P_G}) {
        f->allocate(mesh::NUMBER_X);
        f->fill(0.0);
    }
    // The velocity peaks at 6.25 for y = 2.5. Its second derivative and the pressure slope are
    // both -2, the Poiseuille balance at unit viscosity; the other fields stay at the zeros filled
    // in above.
    for (int g = 1; g <= mesh::NUMBER_X; ++g) {
        const double x = mesh::GLOBAL_X(g), y = mesh::GLOBAL_Y(g);
        ti_vect::U_G3(g) = y * (LY - y);
        ti_vect::P_G(g) = -2.0 * x;
    }
}

// The folder is made on the first call only. The process id in its name keeps runs at the same
// time from writing over each other's file.
std::string out_path(const char* name) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("tarno_bench_tec_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return (dir / name).string();
}

using Vars = std::array<bool, 8>;

// The case is built before the timed loop, so set-up does not count; redirecting the output does,
// as it happens inside the loop.
void write(benchmark::State& state, const Vars& vars, bool text) {
    build_case();
    const int npts = static_cast<int>(state.range(0));
    const std::string path = out_path("bench.plt");
    for (auto _ : state)
        quietly([&] { tec_out::TEC_BIN(0, path, npts, false, text, "", vars); });
    // The text writer's file goes by a name derived from path, so the size and the removal must
    // use that name.
    const std::string written = text ? tec_out::text_file_name(path) : path;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(written)) / 1.0e6;
    std::filesystem::remove(written);
}

// Arguments: plotting points per side (-1: the element nodes) and the
// selection as a bit mask (bit k: entry k of the switch list; 7 is velocity,
// pressure and vorticity, the default selection).
Vars selection(long mask) {
    // Bit k of the mask switches entry k: 16 turns on entry 4 alone, 7 the entries 0 to 2.
    Vars v{};
    for (int k = 0; k < 8; ++k) v[static_cast<size_t>(k)] = (mask >> k) & 1;
    return v;
}
void BM_FlowField(benchmark::State& state) { write(state, selection(state.range(1)), false); }
void BM_FlowFieldText(benchmark::State& state) { write(state, selection(state.range(1)), true); }

// Each argument pair runs a single iteration, so the reported time is that of one write and not an
// average.
BENCHMARK(BM_FlowField)
    ->ArgNames({"points", "vars"})
    ->Args({-1, 7})      // default selection on the element nodes
    ->Args({12, 7})      // default selection resampled
    ->Args({-1, 8})      // gradients
    ->Args({-1, 16})     // strain rate
    ->Args({-1, 32})     // lambda-2
    ->Args({-1, 128})    // streamfunction
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_FlowFieldText)->ArgNames({"points", "vars"})->Args({-1, 7})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
