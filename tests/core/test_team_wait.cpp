#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/team_wait.hpp"

namespace {

using namespace std::chrono_literals;

// Threads hand a token round a ring: thread k waits until the token reads
// k, then passes it on.  Now and then the holder keeps it far longer than a
// wait spins, so that the others have gone to sleep when it passes it on:
// a wake-up that got lost would leave the ring standing.  A watcher that
// sees the ring stand for a second says so and from then on wakes everyone
// every few milliseconds, so that the test ends either way.
TEST(TeamWait, ASleepingWaiterWakesForEveryHandOver) {
    constexpr int threads = 4, rounds = 300;
    std::atomic<int> token{0};
    std::atomic<bool> stood_still{false}, finished{false};
    std::vector<std::thread> ring;
    for (int k = 0; k < threads; ++k)
        ring.emplace_back([&, k] {
            for (int r = 0; r < rounds; ++r) {
                const int mine = r * threads + k;
                core::wait_until([&] { return token.load(std::memory_order_acquire) == mine; });
                if (mine % 7 == 0) std::this_thread::sleep_for(2ms);
                token.store(mine + 1, std::memory_order_release);
                core::signal_waiters();
            }
        });
    std::thread watcher([&] {
        int seen = -1;
        auto since = std::chrono::steady_clock::now();
        while (!finished.load()) {
            std::this_thread::sleep_for(10ms);
            const int now = token.load();
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            } else if (stood_still || std::chrono::steady_clock::now() - since > 1s) {
                stood_still = true;  // from now on the watcher keeps the ring going
                core::team_wait_detail::wake_sleepers();
            }
        }
    });
    for (auto& t : ring) t.join();
    finished = true;
    watcher.join();
    EXPECT_EQ(token.load(), threads * rounds);
    EXPECT_FALSE(stood_still) << "a waiter slept through the hand-over meant for it";
}

// What a waiting thread does meanwhile runs while the wait lasts, and a
// wait whose condition holds returns at once.
TEST(TeamWait, TheWaitersOwnWorkRunsMeanwhileAndAMetConditionReturnsAtOnce) {
    int calls = 0;
    core::wait_until([] { return true; }, [&] { return ++calls, true; });
    EXPECT_EQ(calls, 0);
    std::atomic<int> left{50};
    core::wait_until([&] { return left.load() == 0; }, [&] { return --left, true; });
    EXPECT_EQ(left.load(), 0);
}

} // namespace
