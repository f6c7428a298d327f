// Saving and loading the particle restart file: 10^6 particles, two
// injectors and the four-level velocity history of a 100 x 100 grid of
// elements at N = 7 (10^4 elements), planar run.  The file is about 82 MB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "bench_support.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/ptcl_restart.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_vel_storage.hpp"

namespace {

using namespace ptcl_tracking_data;

// Fills the tracker's global state once with random data, then times writing it to a restart file
// and reading it back. Both benchmarks share that state and one scratch path. The load benchmark
// first writes the file itself, so it does not depend on the save benchmark having run, and
// deletes it when done.
constexpr int NX = 100;
constexpr int NP = 1000000;

// The path is built on the first call and then kept; the process number in it keeps simultaneous
// runs from sharing a file.
const std::string& file_name() {
    static const std::string name =
        (std::filesystem::temp_directory_path() / ("bench_ptcl_restart_" + std::to_string(::getpid()) + ".dat"))
            .string();
    return name;
}

// The mesh sizes and vertex table the file and the side adjacency need, the
// history and stages filled, 10^6 particles.
void set_up() {
    // The library may call a benchmark function several times, and both call this; the body must
    // run once only, since it allocates the particle arrays without freeing them first.
    static bool done = false;
    if (done) return;
    done = true;
    const int n = 7;
    mesh::NDIM = 2;
    parameters::N = n;
    mesh::NELEM = NX * NX;
    mesh::NPEREL = n * n;
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    // Neighbouring elements share their side nodes, so each direction has 100 * 6 + 1 = 601
    // distinct nodes and the total is 600 * 601 + 601 = 361,201 = 601^2.
    mesh::NUMBER_U = mesh::NUMBER_V = NX * (n - 1) * (NX * (n - 1) + 1) + NX * (n - 1) + 1;
    mesh::NUMBER_W = 0;
    bench_support::box_tables(NX, NX, 0.0, 1.0, 0.0, 1.0);
    parameters::FOURIER_ACTIVE = false;
    parameters::NPLANES = 1;
    parameters::DT = 0.01;
    parameters::TRACK_STEPS = 2;
    const bench_support::Quiet quiet;
    // Must follow the sizes and parameters above and precede the fill below, which writes only as
    // many entries as each array already has.
    ptcl_tracking::TRACK_PARTICLES_INIT();
    std::mt19937 g(7u);
    std::uniform_real_distribution<double> r(-1.0, 1.0);
    for (auto* a : {&U_FIELD, &U_FIELD_OLD, &U_FIELD_OLDER, &U_FIELD_OLDEST, &V_FIELD, &V_FIELD_OLD, &V_FIELD_OLDER,
                    &V_FIELD_OLDEST, &U_XI1_N1, &U_XI2_N1, &U_XI1_N2, &U_XI2_N2, &U_XI1_N3, &U_XI2_N3})
        for (long i = 1; i <= a->size(); ++i) (*a)(i) = r(g);
    NUM_PTCLS = NP;
    for (auto* a : {&PTCL_ELEM, &PTCL_ID}) a->allocate(NP);
    for (auto* a : {&PTCL_XI1, &PTCL_XI2, &PTCL_XI3}) a->allocate(NP);
    std::uniform_int_distribution<int> el(1, mesh::NELEM);
    for (int i = 1; i <= NP; ++i) {
        PTCL_ELEM(i) = el(g);
        PTCL_ID(i) = i;
        PTCL_XI1(i) = r(g);
        PTCL_XI2(i) = r(g);
    }
    NUM_INJECTORS = 2;
    for (auto* a : {&INJECT_XI1, &INJECT_XI2, &INJECT_XI3}) a->allocate(2);
    INJECT_ELEM.allocate(2);
    INJECT_ELEM.fill(1);
    // The history was filled by hand rather than by stepping, so the count of stored fields is set
    // by hand too.
    NUM_STORED_VEL_FIELDS = 3;
}

void BM_TrackSave(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        const bench_support::Quiet quiet;
        ptcl_tracking::TRACK_RESTART_FILE_SAVE(file_name(), false);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(file_name())));
}
BENCHMARK(BM_TrackSave)->Unit(benchmark::kMillisecond);

void BM_TrackLoad(benchmark::State& state) {
    set_up();
    {
        // The inner block ends this object's life before the timed loop creates its own.
        const bench_support::Quiet quiet;
        ptcl_tracking::TRACK_RESTART_FILE_SAVE(file_name(), false);
    }
    for (auto _ : state) {
        const bench_support::Quiet quiet;
        ptcl_tracking::TRACK_RESTART_FILE_LOAD(file_name());
    }
    // Read before the removal below, because this form of file_size throws if the file is gone.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(file_name())));
    std::error_code ec;
    // With an error code passed, a failed removal does not throw.
    std::filesystem::remove(file_name(), ec);
}
BENCHMARK(BM_TrackLoad)->Unit(benchmark::kMillisecond);

} // namespace
