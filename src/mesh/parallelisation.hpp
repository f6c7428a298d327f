// How the Fourier modes of a spectral-element/Fourier run are shared among
// the processes of a run: one layout, made when the run's modes are laid
// out (INIT) and read wherever a rank asks which modes are its own.
#pragma once

#include <cstddef>
#include <vector>

namespace mesh {

// The modes 1..modes of every rank: an even share each, the first ranks
// taking one more where the ranks do not divide the modes (a rank may hold
// none when the ranks outnumber the modes).
struct ModeShare {
    int modes = 0;
    int ranks = 1;
    int rank = 0;                // this process
    std::vector<int> firsts;     // rank r's modes [firsts[r], lasts[r]], 1-based
    std::vector<int> lasts;

    // The share of `modes` among `ranks`, as rank `rank` sees it.
    static ModeShare of(int modes, int ranks, int rank);

    int first_of(int r) const { return firsts[static_cast<std::size_t>(r)]; }
    int last_of(int r) const { return lasts[static_cast<std::size_t>(r)]; }
    int count_of(int r) const { return last_of(r) >= first_of(r) ? last_of(r) - first_of(r) + 1 : 0; }
    int first() const { return first_of(rank); }
    int last() const { return last_of(rank); }
    int count() const { return count_of(rank); }
    // Whether mode k is this rank's.
    bool holds(int k) const { return k >= first() && k <= last(); }
};

// The run's layout of `modes` modes over the processes of the run (every
// mode on the one process of a run without MPI).  Made at INIT for the
// run's stored modes (MAKE_MODE_SHARE) and kept; another count gets a
// layout of its own, made when first asked for.
const ModeShare& MODE_SHARE(int modes);
// The layout of the run's stored modes (NPLANES / 2 + 1), made anew.
const ModeShare& MAKE_MODE_SHARE();
// The layout of the run's stored modes.
const ModeShare& FOURIER_MODES();

} // namespace mesh
