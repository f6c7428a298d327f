// Spectral-element/Fourier runs across processes: the Fourier modes whose
// pressure and Helmholtz solves a rank does, and the exchange of the new
// columns that gives every rank the whole newest level again.
#pragma once

#include "timeint/ti_step.hpp"

namespace se_fourier_processes {

// The modes [first, last] (1-based) of this rank among M: all of them in
// one process; an even share otherwise, the first ranks taking one more
// where the ranks do not divide M.
void OWN_MODES(int M, int& first, int& last);
// After each rank solved its modes: the new columns of u, v, w (and s) and
// the pressure of every mode to every rank, and the judgement of the new
// level (broken anywhere, the largest part anywhere) of all ranks.  In one
// process the judgement is returned as it is.
ti_step::NewestLevel SHARE_NEW_COLUMNS(ti_step::NewestLevel own);

} // namespace se_fourier_processes
