// GETMINMAX on the unit square cut into 100 x 100 elements at N = 8
// (640,000 element nodes) with a broad Gaussian peaked at the corner that
// four elements share: the evaluation and averaging of the function, the
// parametric derivatives, and the Newton refinement of every candidate node
// of the four elements, each converged one followed by a nearest-node search.
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "output/minmax.hpp"
#include "timeint/ti_vect.hpp"

namespace {

constexpr int M = 100;

const std::filesystem::path& work_dir() {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tarno_bench_minmax_" + std::to_string(getpid()));
    return dir;
}

void set_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        core::init_runtime();
        parameters::NUM_THREADS = core::team_size();
        std::filesystem::create_directories(work_dir());
        std::filesystem::current_path(work_dir());
        std::ofstream("square.msh") << bench_support::box_mesh(M, 0.0, 1.0, 0.0, 1.0, {1, 1, 1, 1});
        std::ofstream("tarno.cfg") << "mesh_file square.msh\ngvar_n 8\nbtag 1 vel 1 0.0 0.0\n";
        bench_support::Quiet quiet;
        mesh::GET_CFG_INFO();
        element::MAKE_WE();
        element::assemble_inverse_mass();
        spatial_derivs::MAKE_SPATIAL_DERIVS();
        ti_vect::ALLOC_FLOW_VECTORS();
        parameters::IS_INITIALISED = true;
    });
}

void BM_GetMinMaxBroadGaussian(benchmark::State& state) {
    set_up();
    std::filesystem::create_directories(work_dir());
    std::filesystem::current_path(work_dir());
    size_t found = 0;
    {
        bench_support::Quiet quiet;
        for (auto _ : state) {
            const auto r = l2norm::SCALAR_MIN_MAX(0, "minmax.dat", "exp(-((x-0.5)^2+(y-0.5)^2)/0.1)", false, 0.0,
                                                  0.0, 0.0);
            found = r.maxima.size() + r.minima.size();
        }
    }
    std::filesystem::current_path(work_dir().parent_path());
    std::filesystem::remove_all(work_dir());
    state.counters["points"] = static_cast<double>(found);
}
BENCHMARK(BM_GetMinMaxBroadGaussian)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
