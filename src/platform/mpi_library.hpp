// MPI, loaded on first use: a run that no launcher started (one process)
// never maps the library nor its run time (process manager, hardware
// discovery, event loop).  Include this header instead of <mpi.h>: the MPI
// routines and the predefined handles (communicators, types, operations)
// named below then go through the library once it is loaded, and the call
// sites read as plain MPI.  A routine or handle used before load() loads
// the library itself, and where it cannot be loaded the program stops with
// one line that names it (status 1); the routines of this program call MPI
// only after processes::start() or the multigrid set-up loaded it.
#pragma once

#include <mpi.h>

#include <string>

namespace mpi_library {

// The routines this program calls.
#define TARNO_MPI_CALLS(X)                                                                                        \
    X(Abort) X(Allgather) X(Allgatherv) X(Allreduce) X(Alltoallv) X(Bcast) X(Comm_dup) X(Comm_free) X(Comm_rank) \
    X(Comm_size) X(Comm_split_type) X(Finalize) X(Finalized) X(Gather) X(Gatherv) X(Ibarrier) X(Init_thread)       \
    X(Initialized) X(Irecv) X(Isend) X(Test) X(Waitall)

struct Calls {
#define TARNO_MPI_POINTER(name) decltype(&::MPI_##name) name = nullptr;
    TARNO_MPI_CALLS(TARNO_MPI_POINTER)
#undef TARNO_MPI_POINTER
};

// Loads the library once; false, with WHY (one line), where it or one of
// its routines cannot be had.  Safe from any thread.
bool load(std::string& why);
// Whether it is loaded (nothing of MPI can have been started otherwise).
bool loaded();

// The routines (loading the library where it is not yet loaded).
const Calls& calls();
// The address of the library's predefined object NAME (a handle).
void* predefined(const char* name);

} // namespace mpi_library

#ifndef TARNO_MPI_LIBRARY_ITSELF
#define MPI_Abort (::mpi_library::calls().Abort)
#define MPI_Allgather (::mpi_library::calls().Allgather)
#define MPI_Allgatherv (::mpi_library::calls().Allgatherv)
#define MPI_Allreduce (::mpi_library::calls().Allreduce)
#define MPI_Alltoallv (::mpi_library::calls().Alltoallv)
#define MPI_Bcast (::mpi_library::calls().Bcast)
#define MPI_Comm_dup (::mpi_library::calls().Comm_dup)
#define MPI_Comm_free (::mpi_library::calls().Comm_free)
#define MPI_Comm_rank (::mpi_library::calls().Comm_rank)
#define MPI_Comm_size (::mpi_library::calls().Comm_size)
#define MPI_Comm_split_type (::mpi_library::calls().Comm_split_type)
#define MPI_Finalize (::mpi_library::calls().Finalize)
#define MPI_Finalized (::mpi_library::calls().Finalized)
#define MPI_Gather (::mpi_library::calls().Gather)
#define MPI_Gatherv (::mpi_library::calls().Gatherv)
#define MPI_Ibarrier (::mpi_library::calls().Ibarrier)
#define MPI_Init_thread (::mpi_library::calls().Init_thread)
#define MPI_Initialized (::mpi_library::calls().Initialized)
#define MPI_Irecv (::mpi_library::calls().Irecv)
#define MPI_Isend (::mpi_library::calls().Isend)
#define MPI_Test (::mpi_library::calls().Test)
#define MPI_Waitall (::mpi_library::calls().Waitall)
#ifdef OMPI_PREDEFINED_GLOBAL
// Open MPI's predefined handles are the addresses of objects of the
// library: each use site looks its object up once.
#undef OMPI_PREDEFINED_GLOBAL
#define OMPI_PREDEFINED_GLOBAL(type, global)                                  \
    ([]() -> type {                                                           \
        static void* const object = ::mpi_library::predefined(#global);      \
        return static_cast<type>(object);                                     \
    }())
#endif
#endif
