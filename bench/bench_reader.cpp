// Reading speed of the free-format reader: a generated vertex file (count,
// then one line per vertex with x, y, z and its number) read line by line with
// READ_LINE and the number readers, as the mesh reader does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <unistd.h>
#include <string>

#include "core/units.hpp"
#include "input/io.hpp"

namespace {

// The generated files, removed when the program ends.
struct GeneratedFiles {
    std::map<int, std::string> paths;
    ~GeneratedFiles() {
        for (const auto& [n, path] : paths) std::filesystem::remove(path);
    }
};

// Writes (once per size) a vertex file of n vertices and returns its path.
std::string vertex_file(int n) {
    static GeneratedFiles generated;
    auto& files = generated.paths;
    auto it = files.find(n);
    if (it != files.end()) return it->second;
    auto path = std::filesystem::temp_directory_path() /
                ("tarno_bench_vertices_" + std::to_string(n) + "_" + std::to_string(::getpid()) + ".txt");
    std::ofstream f(path);
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    f << n << "\n";
    char buf[160];
    for (int k = 1; k <= n; ++k) {
        std::snprintf(buf, sizeof buf, "%22.15e %22.15e %22.15e %d\n", u(gen), u(gen), u(gen), k);
        f << buf;
    }
    files[n] = path.string();
    return files[n];
}

void BM_ReadVertexFile(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string path = vertex_file(n);
    double checksum = 0;
    for (auto _ : state) {
        int unit = 0;
        io::FIND_IO(unit);
        if (!core::unit_open_read(unit, path)) {
            state.SkipWithError("cannot open the vertex file");
            return;
        }
        bool eof = false;
        io::READ_LINE(unit, eof);
        int count = 0;
        io::READI(count);
        for (int k = 0; k < count; ++k) {
            io::READ_LINE(unit, eof);
            double x, y, z;
            int number;
            io::READF(x);
            io::READF(y);
            io::READF(z);
            io::READI(number);
            checksum += x + y + z + number;
        }
        core::unit_close(unit);
        if (count != n) state.SkipWithError("wrong vertex count");
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

} // namespace

BENCHMARK(BM_ReadVertexFile)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
