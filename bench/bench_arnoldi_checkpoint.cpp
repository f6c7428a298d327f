// One save and one load of an Arnoldi checkpoint of about 50 MB (N = 260000,
// NEV = 4, NCV = 20), as every call of the Arnoldi driver does for each
// unfinished field: the target is the speed of the disk, every array moving
// as one contiguous block.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "stability/arnoldi_stab.hpp"

namespace {

constexpr int N = 260000, NEV = 4, NCV = 20;

void set_up_state() {
    using namespace arnoldi_stab;
    N_ARNOLDI = LDV = N;
    LWORKL = 3 * NCV * NCV + 6 * NCV;
    SELECT.allocate(NCV);
    RESID.allocate(N);
    V.allocate(N, NCV);
    WORKD.allocate(3 * N);
    D.allocate(NEV + 1, 3);
    WORKEV.allocate(3 * NCV);
    WORKL.allocate(LWORKL);
    for (long i = 1; i <= V.size(); ++i) V.view()(i) = 1.0 / static_cast<double>(i);
    IDO = 1;
}

void BM_CheckpointSaveAndLoad(benchmark::State& state) {
    set_up_state();
    const auto dir = std::filesystem::temp_directory_path() / "tarno_bench_checkpoint";
    std::filesystem::create_directories(dir);
    const std::string prefix = (dir / "bench_").string();
    // The lines of the load go nowhere while the loop runs.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    std::string why;
    for (auto _ : state) {
        arnoldi_stab::SAVE_ARNOLDI(prefix);
        if (arnoldi_stab::LOAD_ARNOLDI(prefix, arnoldi_stab::CASE, why) != arnoldi_stab::LoadResult::Loaded)
            state.SkipWithError("not loaded");
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    const long long bytes = arnoldi_stab::CHECKPOINT_BYTES(N, NEV, NCV);
    state.SetBytesProcessed(2 * bytes * state.iterations());
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CheckpointSaveAndLoad)->Unit(benchmark::kMillisecond);

} // namespace
