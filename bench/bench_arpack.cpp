// Cost of the Arnoldi iteration itself per operator request, for a long
// vector (N = 10^6, NCV = 20), against one matrix-vector product with the
// N x NCV basis.  The operator (a diagonal scaling) is applied outside the
// timed region.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "core/runtime.hpp"
#include "platform/blas_lapack.hpp"
#include "stability/arpack.hpp"

namespace {

constexpr int N = 1000000;
constexpr int NCV = 20;
constexpr int NEV = 4;

// The convergence report goes to standard output on every pass; keep it out
// of the benchmark's own report.
class quiet_stdout {
public:
    quiet_stdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

void BM_DnaupdOverheadPerRequest(benchmark::State& state) {
    core::init_runtime();
    const int lworkl = 3 * NCV * NCV + 6 * NCV;
    std::vector<double> resid(N), v(static_cast<size_t>(N) * NCV), workd(3 * static_cast<size_t>(N)),
        workl(lworkl), diag(N);
    for (int i = 0; i < N; ++i) diag[i] = 1.0 + 1e-3 * (i % 1000) + 1e-9 * i;
    int iparam[11] = {1, 0, 1000000, 1, 0, 0, 1, 0, 0, 0, 0};
    int ipntr[14] = {};
    int ido = 0, info = 0;
    double tol = 1e-14;
    quiet_stdout quiet;
    for (auto _ : state) {
        arpack::DNAUPD(ido, "I", N, "LM", NEV, tol, resid.data(), NCV, v.data(), N, iparam, ipntr, workd.data(),
                       workl.data(), lworkl, info);
        state.PauseTiming();
        if (ido == 1) {
            const double* x = &workd[static_cast<size_t>(ipntr[0] - 1)];
            double* y = &workd[static_cast<size_t>(ipntr[1] - 1)];
            for (int i = 0; i < N; ++i) y[i] = diag[i] * x[i];
        } else {
            ido = 0;
            info = 0;
        }
        state.ResumeTiming();
    }
    const auto& stat = arpack::ARPACK_VARS_STATN;
    state.counters["reorth_per_op"] = stat.NOPX > 0 ? static_cast<double>(stat.NRORTH) / stat.NOPX : 0.0;
    state.SetLabel("one DNAUPD call per iteration");
}
BENCHMARK(BM_DnaupdOverheadPerRequest)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DgemvBasis(benchmark::State& state) {
    core::init_runtime();
    std::vector<double> v(static_cast<size_t>(N) * NCV, 0.5), x(N, 1.0), y(NCV);
    const char t = 'T';
    const int n = N, m = NCV, one = 1;
    const double alpha = 1.0, beta = 0.0;
    for (auto _ : state) {
        dgemv_(&t, &n, &m, &alpha, v.data(), &n, x.data(), &one, &beta, y.data(), &one, 1);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetLabel("DGEMV with the N x NCV basis");
}
BENCHMARK(BM_DgemvBasis)->Unit(benchmark::kMillisecond);

} // namespace
