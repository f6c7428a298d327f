/*
 * Divides the Fourier modes among the processes as contiguous blocks and keeps two layouts in
 * file-level storage: the run's own, and the latest one built for a different request.
 * MAKE_MODE_SHARE fills the first, and MODE_SHARE returns it while mode count, rank count and rank
 * still match, otherwise reusing or rebuilding the second. Callers receive references into that
 * storage, so a later rebuild changes what an earlier reference shows.
 */
#include "mesh/parallelisation.hpp"

#include <omp.h>

#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "platform/mpi_processes.hpp"

namespace mesh {

void SET_PARALLELISATION_CONSTANTS() {
    // Only the run time's default is recorded; the thread count is never set.
    parameters::NUM_THREADS = core::team_size();
    core::out_line("   Parallelisation parameter:");
    core::out_line("     Number of threads = " + std::to_string(parameters::NUM_THREADS));
}

ModeShare ModeShare::of(int modes, int ranks, int rank) {
    ModeShare s;
    s.modes = modes > 0 ? modes : 0;
    s.ranks = ranks > 0 ? ranks : 1;
    s.rank = rank >= 0 && rank < s.ranks ? rank : 0;
    s.firsts.resize(static_cast<size_t>(s.ranks));
    s.lasts.resize(static_cast<size_t>(s.ranks));
    // With 10 modes over 4 ranks, base and extra are both 2, giving 1-3, 4-6, 7-8 and 9-10. A rank
    // left without modes gets last = first - 1, which count_of reads as zero.
    const int base = s.modes / s.ranks, extra = s.modes % s.ranks;
    int next = 1;
    for (int r = 0; r < s.ranks; ++r) {
        const int n = base + (r < extra ? 1 : 0);
        s.firsts[static_cast<size_t>(r)] = next;
        s.lasts[static_cast<size_t>(r)] = next + n - 1;
        next += n;
    }
    return s;
}

namespace {
// The run's layout, and the last other one asked for.
ModeShare run_share, other_share;
bool run_made = false, other_made = false;

bool fits(const ModeShare& s, int modes) {
    return s.modes == (modes > 0 ? modes : 0) && s.ranks == processes::count() && s.rank == processes::rank();
}
} // namespace

const ModeShare& MAKE_MODE_SHARE() {
    run_share = ModeShare::of(parameters::NPLANES / 2 + 1, processes::count(), processes::rank());
    run_made = true;
    return run_share;
}

const ModeShare& MODE_SHARE(int modes) {
    if (run_made && fits(run_share, modes)) return run_share;
    if (!other_made || !fits(other_share, modes)) {
        other_share = ModeShare::of(modes, processes::count(), processes::rank());
        other_made = true;
    }
    return other_share;
}

const ModeShare& FOURIER_MODES() { return MODE_SHARE(parameters::NPLANES / 2 + 1); }

} // namespace mesh
