// The memory a process of this program may take: the machine's physical
// memory and the process's address-space limit, with what of the address
// space is in use; and byte counts as people read them.
#pragma once

#include <string>

namespace core {

struct MemoryLimits {
    double physical = 0.0;       // bytes of physical memory (0: unknown)
    double address_limit = 0.0;  // soft address-space limit in bytes (infinity: none)
    double address_in_use = 0.0; // bytes of address space the process holds now
    // What a new allocation may still take: the smaller of the physical
    // memory and the part of the address-space limit not in use (infinity
    // when neither is known).
    double available() const;
    // "physical memory 23.4 GB; address-space limit 4.00 GB, 0.41 GB of it in use",
    // or "...; no address-space limit".
    std::string describe() const;
};

MemoryLimits memory_limits();

// The BLAS library (its OpenMP build) holds a work buffer of this much
// address space for every thread that calls it, however small the call,
// from that thread's first call on: one for each of its threads when it
// initialises, before main, and one for each thread of a team later.  When
// the address-space limit leaves no room for one it waits for ever.
constexpr double BLAS_BUFFER_BYTES = 134225920.0;  // 128 MiB and two pages

// The address space that starting takes with a team of `threads`: the
// program and its libraries as mapped (in_use), a BLAS buffer for every
// thread and one more, and the threads' stacks and first heaps.
double start_up_need(double in_use, int threads);

// Called from the program's pre-initialisation (before any library
// initialises, so that the BLAS library cannot begin to wait; C library
// calls only): when the address-space limit cannot hold start_up_need for
// the threads the libraries will start (OMP_NUM_THREADS, else the cores
// this process may use), one line says so and the process ends with exit
// status 1, as a start-up refusal does.
void refuse_start_without_room(char** envp);
// The same check once the libraries have started (a run across processes
// maps MPI's own buffers and threads in between), before the team of
// `threads` takes its BLAS buffers: the line of the refusal, or empty where
// they fit.
std::string blas_buffers_refusal(int threads);

// A byte count in B, KB, MB, GB or TB (powers of 1000) with three significant
// digits: "512 B", "4.00 GB", "93.3 GB", "1.20e+04 TB"; "unbounded" for infinity.
std::string bytes_text(double bytes);

} // namespace core
