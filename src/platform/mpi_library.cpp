/*
 * Resolves the MPI routines at run time into one table of pointers. calls() and predefined() fall
 * back on load(), whose once-flag lets load_library() run a single time; later callers see its
 * outcome through is_loaded, or the reason in refusal. The macro keeps the header from redirecting
 * MPI names here.
 */
#define TARNO_MPI_LIBRARY_ITSELF
#include "platform/mpi_library.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/shared_library.hpp"

namespace mpi_library {

namespace {

Calls mpi_calls;
void* library = nullptr;
std::string refusal;
std::atomic<bool> is_loaded{false};

std::once_flag& load_once() {
    static std::once_flag once;
    return once;
}

void load_library() {
    // Global: the library loads its components, which look its symbols up.
    void* handle = shared_library::open(TARNO_MPI_SONAME, refusal, true);
    if (handle == nullptr) return;
    // Filled locally, so that a table with a routine missing never reaches mpi_calls.
    Calls calls;
    bool all = true;
#define TARNO_MPI_RESOLVE(name) \
    all = all && shared_library::resolve(handle, "MPI_" #name, TARNO_MPI_SONAME, refusal, calls.name);
    TARNO_MPI_CALLS(TARNO_MPI_RESOLVE)
#undef TARNO_MPI_RESOLVE
    if (!all) return;
    mpi_calls = calls;
    library = handle;
    // Stored last: a thread that reads true with acquire also sees the table and handle written
    // above.
    is_loaded.store(true, std::memory_order_release);
}

// A use of MPI that no load went before, and the library cannot be had.
[[noreturn]] void stop_unloaded() {
    std::fprintf(stderr, "Error! MPI cannot be used: %s\n", refusal.c_str());
    std::fflush(stderr);
    std::exit(1);
}

} // namespace

bool load(std::string& why) {
    // A failed load returns normally, which spends the flag: it is not tried again.
    std::call_once(load_once(), load_library);
    if (!is_loaded.load(std::memory_order_acquire)) why = refusal;
    return is_loaded.load(std::memory_order_acquire);
}

bool loaded() { return is_loaded.load(std::memory_order_acquire); }

const Calls& calls() {
    if (!loaded()) {
        std::string why;
        if (!load(why)) stop_unloaded();
    }
    return mpi_calls;
}

void* predefined(const char* name) {
    // Called for its effect: library is null until a load has succeeded.
    calls();
    std::string why;
    void* p = shared_library::symbol(library, name, TARNO_MPI_SONAME, why);
    if (p == nullptr) {
        refusal = why;
        stop_unloaded();
    }
    return p;
}

} // namespace mpi_library
