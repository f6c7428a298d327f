/*
 * Wakes waiting threads by advancing the counter they sleep on.
 */
#include "core/team_wait.hpp"

namespace core::team_wait_detail {

std::atomic<unsigned> wake_count{0};
std::atomic<int> sleeping{0};

void wake_sleepers() {
    // Comes before the notify: waiters seeing an unchanged value sleep on.
    wake_count.fetch_add(1, std::memory_order_seq_cst);
    wake_count.notify_all();
}

} // namespace core::team_wait_detail
