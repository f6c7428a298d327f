// LOAD -o -m of a planar base flow: a legacy restart file with coordinates
// of 100 x 100 elements at 6 nodes per side loaded onto 120 x 80 elements of
// the same square (every current node located in the stored mesh, seven
// fields interpolated there).
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.hpp"
#include "core/array.hpp"
#include "core/runtime.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"

namespace {

void put32(std::vector<unsigned char>& b, std::int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * k)));
}
void put64(std::vector<unsigned char>& b, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
}

// The legacy file of m x m elements of the unit square at n nodes per side:
// coordinates, then u3, v3, p, u2, v2, u1, v1 of a smooth flow.
std::vector<unsigned char> stored_file(int m, int n) {
    core::Array<int, 3> map;
    mesh::MAKE_ELEM_NUM_MAP(map, 2, n);
    core::Array<double, 1> xi(n);
    gll::CALC_GLL_PTS(n, xi.view());
    const long npe = static_cast<long>(n) * n, nodes = static_cast<long>(m) * m * npe;
    std::vector<double> x(static_cast<size_t>(nodes)), y(static_cast<size_t>(nodes));
    const double h = 1.0 / m;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
            const long base = (static_cast<long>(j) * m + i) * npe;
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    const size_t at = static_cast<size_t>(base + map(p, q, 1) - 1);
                    x[at] = h * (i + 0.5 * (1.0 + xi(q)));
                    y[at] = h * (j + 0.5 * (1.0 + xi(p)));
                }
        }
    std::vector<unsigned char> b;
    for (int v : {1, m * m, n, 0}) put32(b, v);
    for (double v : {0.5, 0.01, 100.0}) put64(b, v);
    for (double v : x) put64(b, v);
    for (double v : y) put64(b, v);
    for (int f = 0; f < 7; ++f)
        for (size_t k = 0; k < x.size(); ++k) put64(b, std::sin(3.0 * x[k] + f) * std::cos(2.0 * y[k]));
    return b;
}

// The case folder, removed when the program ends.
struct Folder {
    std::filesystem::path dir;
    ~Folder() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// The current case (120 x 80 elements at N = 6) started up once, in a
// folder that also holds the stored file.
const std::string& set_up() {
    static std::string file;
    static Folder folder;
    if (!file.empty()) return file;
    core::init_runtime();
    const auto dir = std::filesystem::temp_directory_path() / ("bench_load_onto_mesh_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    folder.dir = dir;
    std::filesystem::current_path(dir);
    std::ostringstream s;
    const int mx = 120, my = 80;
    s.precision(17);
    s << (mx + 1) * (my + 1) << "\n";
    for (int j = 0; j <= my; ++j)
        for (int i = 0; i <= mx; ++i) s << static_cast<double>(i) / mx << " " << static_cast<double>(j) / my << " "
                                        << j * (mx + 1) + i + 1 << "\n";
    s << mx * my << "\n";
    int e = 0;
    for (int j = 0; j < my; ++j)
        for (int i = 0; i < mx; ++i) {
            const int v1 = j * (mx + 1) + i + 1;
            s << ++e << " " << v1 << " " << v1 + 1 << " " << v1 + mx + 2 << " " << v1 + mx + 1 << " "
              << (j == 0 ? 2 : 0) << " " << (i == mx - 1 ? 3 : 0) << " " << (j == my - 1 ? 2 : 0) << " "
              << (i == 0 ? 1 : 0) << " 1\n";
        }
    std::ofstream("case.msh") << s.str();
    std::ofstream("tarno.cfg") << "mesh_file case.msh\ngvar_n 6\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\n"
                                  "btag 3 p 1 0.0\n";
    {
        bench_support::Quiet quiet;
        mesh::GET_CFG_INFO();
    }
    const auto bytes = stored_file(100, 6);
    std::ofstream(dir / "stored.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file = (dir / "stored.dat").string();
    return file;
}

void BM_LoadOntoAnotherMesh(benchmark::State& state) {
    const std::string& file = set_up();
    for (auto _ : state) {
        bench_support::Quiet quiet;
        if (!saveload::LOAD_FIELD(file, 0, true)) {
            state.SkipWithError("the load was refused");
            return;
        }
    }
}
BENCHMARK(BM_LoadOntoAnotherMesh)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
