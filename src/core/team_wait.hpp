#pragma once
// Waits of one team thread for the work of another (a flag a thread sets
// when its block is solved, a count of finished tasks).
//
// A wait spins for a short while (the waits inside a phase are short), then
// sleeps on the flag itself until the thread that sets it says so.
// Sleeping rather than spinning on is what keeps a team fast when its cores
// are shared: a thread that spins on against a thread that was preempted
// holds a core the preempted one could run on (on a virtual machine, a
// physical core the host could give to the preempted virtual core).  A
// thread sleeps on the one flag it waits for, so that setting a flag wakes
// only the threads that wait for it.
//
// Every store that may end a wait is followed by the flag's notify_all()
// (publish); while no thread sleeps that costs a load.

#include <immintrin.h>

#include <atomic>

namespace core {

// Pauses a waiting thread spins through before it sleeps (a fraction of a
// millisecond), and again after each wake-up.
constexpr int WAIT_SPINS = 4000;
constexpr int WAIT_SPINS_AFTER_WAKE = 1000;

// Waits until ready(value of a) holds; meanwhile() is called between looks
// and returns whether it did some work of its own (the spin starts over
// then).
template <class T, class Ready, class Meanwhile>
void wait_on(const std::atomic<T>& a, Ready&& ready, Meanwhile&& meanwhile) {
    static_assert(sizeof(T) == 4, "a thread sleeps on a flag of one word");
    for (int spin = 0;;) {
        const T seen = a.load(std::memory_order_acquire);
        if (ready(seen)) return;
        if (meanwhile()) {
            spin = 0;
            continue;
        }
        if (++spin < WAIT_SPINS) {
            _mm_pause();
            continue;
        }
        // Until the flag holds another value and its setter has notified.
        a.wait(seen, std::memory_order_acquire);
        spin = WAIT_SPINS - WAIT_SPINS_AFTER_WAKE;
    }
}

template <class T, class Ready>
void wait_on(const std::atomic<T>& a, Ready&& ready) {
    wait_on(a, ready, [] { return false; });
}

// Stores `value` (release) and wakes the threads asleep on the flag.
template <class T>
void publish(std::atomic<T>& a, T value) {
    a.store(value, std::memory_order_release);
    a.notify_all();
}

} // namespace core
