#include "timeint/se_fourier_processes.hpp"

#include "core/parameters.hpp"
#include "platform/mpi_processes.hpp"
#include "timeint/se_fourier.hpp"

namespace se_fourier_processes {

void OWN_MODES(int M, int& first, int& last) {
    first = 1;
    last = M;
    if (processes::several()) processes::share_of(M, processes::rank(), first, last);
}

namespace {
void share_columns(se_fourier_data::ModalArray& a, int M) {
    if (!a.is_allocated() || a.extent(2) < M) return;
    // A complex value is two doubles, real part first.
    processes::gather_columns(reinterpret_cast<double*>(a.data()), 2L * a.extent(1), M);
}
} // namespace

ti_step::NewestLevel SHARE_NEW_COLUMNS(ti_step::NewestLevel own) {
    if (!processes::several()) return own;
    using namespace se_fourier_data;
    const int M = parameters::NPLANES / 2 + 1;
    for (ModalArray* a : {&UF_G3, &VF_G3, &WF_G3, &PF_G}) share_columns(*a, M);
    if (parameters::SCALAR_ACTIVE) share_columns(SF_G3, M);
    own.broken = processes::any_rank(own.broken);
    own.largest_velocity = processes::largest_of_ranks(own.largest_velocity);
    return own;
}

} // namespace se_fourier_processes
