// The transpose of the Fourier advection term between the ranks' modes and
// the rows of their dof blocks, timed against the library's distributed
// transposes of the same matrices.  Run under an MPI launcher:
//
//   mpirun -np 8 bench_transpose_processes [rows] [modes] [fields] [repeats]
//
// Defaults: the cylinder at 32 modes (9960 dofs, 33 stored modes) and the
// nine fields of the forward transpose.  Rank 0 prints the median over the
// repeats of the slowest rank's time of each way:
//  - "ours": EXCHANGE_MODE_ROWS as the step calls it (direct reads on one
//    machine; TARNO_DIRECT_EXCHANGE=0 in the environment for messages), the
//    ranks' uneven shares of modes and rows as in the step;
//  - "library, field by field": one transpose of modes x rows complex
//    values per field, blocks of ceil(modes / ranks) modes (the library's
//    blocks are alike on every rank but the last), out of place;
//  - "library, fields together": one transpose of all fields at once, each
//    element carrying every field's value (the layout the library wants,
//    not the run's: packing to it is not counted).
// Neither library time counts the local reordering of its rows x modes
// result to the modes x rows columns the dof blocks read.
#include <fftw3-mpi.h>
#include <mpi.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/mpi_processes.hpp"
#include "timeint/se_fourier_processes.hpp"

namespace {

using cplx = std::complex<double>;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The slowest rank's time of each call of `step`, repeats times after one
// call unmeasured.
template <class Step>
double timed(int repeats, Step step) {
    std::vector<double> times;
    step();
    for (int r = 0; r < repeats; ++r) {
        MPI_Barrier(MPI_COMM_WORLD);
        const double t0 = MPI_Wtime();
        step();
        double t = MPI_Wtime() - t0;
        MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        times.push_back(t);
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv) {
    processes::start(&argc, &argv);
    if (!processes::launched()) {
        std::fprintf(stderr, "Run under an MPI launcher (mpirun -np P %s).\n", argv[0]);
        return 1;
    }
    fftw_mpi_init();
    const long rows = argc > 1 ? std::atol(argv[1]) : 9960;
    const int modes = argc > 2 ? std::atoi(argv[2]) : 33;
    const int fields = argc > 3 ? std::atoi(argv[3]) : 9;
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 40;
    const int P = processes::count(), me = processes::rank();
    if (rows < 1 || modes < P || fields < 1 || fields > 16 || repeats < 1 || rows * modes > (1L << 26)) {
        if (me == 0) std::fprintf(stderr, "Bad sizes.\n");
        MPI_Finalize();
        return 1;
    }
    constexpr long BLOCK_ROWS = 64;
    int mode0 = 1, mode1 = modes;
    se_fourier_processes::OWN_MODES(modes, mode0, mode1);
    long row0 = 0, own_rows = rows;
    se_fourier_processes::OWN_BLOCK_ROWS(rows, BLOCK_ROWS, row0, own_rows);
    const long row1 = row0 + own_rows;

    // Ours: every field whole on every rank, its own modes' columns set,
    // the other modes' rows of its blocks filled by the exchange.
    std::vector<std::vector<cplx>> whole(static_cast<size_t>(fields), std::vector<cplx>(static_cast<size_t>(rows * modes)));
    auto value = [](int f, int k, long i) { return cplx(f + 0.25 * k, static_cast<double>(i)); };
    for (int f = 0; f < fields; ++f)
        for (int k = mode0; k <= mode1; ++k)
            for (long i = 0; i < rows; ++i) whole[f][(k - 1) * rows + i] = value(f, k, i);
    std::vector<se_fourier_processes::ModeRowsField> moved;
    for (int f = 0; f < fields; ++f) moved.push_back({whole[f].data(), rows, 1, whole[f].data(), rows, 0});
    const double ours = timed(repeats, [&] {
        se_fourier_processes::EXCHANGE_MODE_ROWS(moved, rows, BLOCK_ROWS, modes);
    });
    long wrong = 0;
    for (int f = 0; f < fields; ++f)
        for (int k = 1; k <= modes; ++k)
            for (long i = row0; i < row1; ++i) wrong += whole[f][(k - 1) * rows + i] != value(f, k, i);
    MPI_Allreduce(MPI_IN_PLACE, &wrong, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);

    // The library: modes x rows, distributed by blocks of modes.
    auto library = [&](long howmany) {
        const ptrdiff_t n[2] = {modes, rows};
        ptrdiff_t local_n0 = 0, local_0 = 0, local_n1 = 0, local_1 = 0;
        const ptrdiff_t alloc = fftw_mpi_local_size_many_transposed(
            2, n, howmany, FFTW_MPI_DEFAULT_BLOCK, FFTW_MPI_DEFAULT_BLOCK, MPI_COMM_WORLD, &local_n0, &local_0,
            &local_n1, &local_1);
        double* in = fftw_alloc_real(static_cast<size_t>(std::max<ptrdiff_t>(alloc, 1)));
        double* out = fftw_alloc_real(static_cast<size_t>(std::max<ptrdiff_t>(alloc, 1)));
        std::fill(in, in + alloc, 1.0);
        fftw_plan plan = fftw_mpi_plan_many_transpose(modes, rows, howmany, FFTW_MPI_DEFAULT_BLOCK,
                                                      FFTW_MPI_DEFAULT_BLOCK, in, out, MPI_COMM_WORLD, FFTW_MEASURE);
        const long calls = 2 * fields / howmany;
        const double t = timed(repeats, [&] {
            for (long c = 0; c < calls; ++c) fftw_execute(plan);
        });
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
        return t;
    };
    const double by_field = library(2);
    const double together = library(2L * fields);

    if (me == 0) {
        const double bytes = 16.0 * fields * rows * modes;
        std::printf("%d ranks, %ld rows, %d modes, %d fields (%.1f MB), median of %d\n", P, rows, modes, fields,
                    bytes / 1e6, repeats);
        std::printf("  ours:                     %8.3f ms%s\n", 1e3 * ours, wrong ? "  (WRONG VALUES)" : "");
        std::printf("  library, field by field:  %8.3f ms\n", 1e3 * by_field);
        std::printf("  library, fields together: %8.3f ms\n", 1e3 * together);
    }
    fftw_mpi_cleanup();
    MPI_Finalize();
    return 0;
}
