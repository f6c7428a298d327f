#pragma once
// Waits of one team thread for the work of another (a flag a thread sets
// when its block is solved, a count of finished tasks).
//
// A wait spins for a short while (the waits inside a phase are short), then
// sleeps until a thread signals that something it published may end a
// wait.  Sleeping rather than spinning on is what keeps a team fast when
// its cores are shared: a thread that spins on against a thread that was
// preempted holds a core the preempted one could run on (on a virtual
// machine, a physical core the host could give to the preempted virtual
// core).
//
// Every store that may end a wait is followed by signal_waiters(); it costs
// a fence and a load while no thread sleeps.

#include <immintrin.h>

#include <atomic>

namespace core {

// Pauses a waiting thread spins through before it sleeps (a fraction of a
// millisecond), and again after each wake-up.
constexpr int WAIT_SPINS = 4000;
constexpr int WAIT_SPINS_AFTER_WAKE = 1000;

namespace team_wait_detail {
extern std::atomic<unsigned> wake_count;  // one more at every wake-up call
extern std::atomic<int> sleeping;         // threads asleep or about to be
void wake_sleepers();
} // namespace team_wait_detail

// After a store (release) that may end another thread's wait.
inline void signal_waiters() {
    using namespace team_wait_detail;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleeping.load(std::memory_order_relaxed) > 0) wake_sleepers();
}

// Waits until done(); meanwhile() is called between looks and returns
// whether it did some work of its own (the spin starts over then).
template <class Done, class Meanwhile>
void wait_until(Done&& done, Meanwhile&& meanwhile) {
    using namespace team_wait_detail;
    for (int spin = 0; !done();) {
        if (meanwhile()) {
            spin = 0;
            continue;
        }
        if (++spin < WAIT_SPINS) {
            _mm_pause();
            continue;
        }
        const unsigned seen = wake_count.load(std::memory_order_acquire);
        sleeping.fetch_add(1, std::memory_order_seq_cst);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // A signal after this look finds `sleeping` raised and moves
        // wake_count on, so the wait below does not miss it.
        if (!done()) wake_count.wait(seen, std::memory_order_acquire);
        sleeping.fetch_sub(1, std::memory_order_relaxed);
        spin = WAIT_SPINS - WAIT_SPINS_AFTER_WAKE;
    }
}

template <class Done>
void wait_until(Done&& done) {
    wait_until(done, [] { return false; });
}

} // namespace core
