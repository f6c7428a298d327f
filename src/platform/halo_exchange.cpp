// Exchanges of shared entries between the processes of a run.
#include "platform/halo_exchange.hpp"

#include "platform/mpi_library.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "platform/mpi_processes.hpp"

namespace halo {

namespace {

// Sends this rank's values of every shared entry to its neighbours and
// receives theirs behind this rank's own values of the sum entries.
void exchange(const Plan& plan, const double* values) {
    // The joined buffer holds this rank's own values first, then each neighbour's message in
    // neighbour order. With 3 sum entries and two neighbours sharing 2 and 1 entries, the messages
    // land at 3..4 and at 5.
    const std::size_t own = plan.sum_entry.size();
    plan.buffer.resize(own + static_cast<std::size_t>(plan.received));
    for (std::size_t i = 0; i < own; ++i) plan.buffer[i] = values[plan.sum_entry[i]];
    const std::size_t k = plan.neighbours.size();
    if (k == 0) return;
    long total_sent = 0;
    for (const auto& s : plan.shared) total_sent += static_cast<long>(s.size());
    // Sized once before the first send: MPI reads from this array until the wait below, so it must
    // not be reallocated in between. An entry shared with two neighbours takes a place in both
    // messages.
    plan.sent.resize(static_cast<std::size_t>(total_sent));
    // The requests of the exchange, kept from call to call.
    thread_local std::vector<MPI_Request> requests;
    requests.resize(2 * k);
    std::size_t at_in = own, at_out = 0;
    for (std::size_t j = 0; j < k; ++j) {
        const int n = static_cast<int>(plan.shared[j].size());
        // Receives take requests 0..k-1 and sends k..2k-1. One tag is enough because each pair of
        // ranks trades a single message per direction in an exchange.
        MPI_Irecv(plan.buffer.data() + at_in, n, MPI_DOUBLE, plan.neighbours[j], 0, MPI_COMM_WORLD, &requests[j]);
        at_in += static_cast<std::size_t>(n);
    }
    for (std::size_t j = 0; j < k; ++j) {
        const int n = static_cast<int>(plan.shared[j].size());
        double* out = plan.sent.data() + at_out;
        for (int i = 0; i < n; ++i) out[i] = values[plan.shared[j][static_cast<std::size_t>(i)]];
        MPI_Isend(out, n, MPI_DOUBLE, plan.neighbours[j], 0, MPI_COMM_WORLD, &requests[k + j]);
        at_out += static_cast<std::size_t>(n);
    }
    // Waits for the sends as well, since the next call overwrites both arrays.
    MPI_Waitall(static_cast<int>(2 * k), requests.data(), MPI_STATUSES_IGNORE);
}

}  // namespace

// Two passes over the entries by global id: the first fixes each entry's place in the messages,
// the second turns places into buffer slots, which needs all message lengths. Example for rank 1:
// ids {7, 3, 5} held by {0,1}, {1}, {0,1,2} give shared lists {2,0} for rank 0 and {2} for rank 2,
// offsets 2 and 4, sum_source 2,0,4,3,1 and sum_start 0,3,5.
Plan make_plan(const std::vector<long>& global_of, const std::vector<std::vector<int>>& holders, int my_rank) {
    Plan p;
    const std::size_t n = global_of.size();
    if (holders.size() != n) throw std::invalid_argument("halo plan: one holder list per entry");
    // The neighbours and, per neighbour, the shared entries by global id.
    std::vector<int> ranks;
    for (const auto& h : holders)
        for (const int r : h)
            if (r != my_rank) ranks.push_back(r);
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    p.neighbours = ranks;
    p.shared.resize(ranks.size());
    std::vector<long> order(n);
    std::iota(order.begin(), order.end(), 0L);
    // Local numbering may differ between ranks, so the global id is what lines up a message's
    // entries on both sides. This relies on distinct ids.
    std::sort(order.begin(), order.end(), [&](long a, long b) { return global_of[static_cast<std::size_t>(a)] < global_of[static_cast<std::size_t>(b)]; });
    auto neighbour_index = [&](int r) {
        return static_cast<std::size_t>(std::lower_bound(ranks.begin(), ranks.end(), r) - ranks.begin());
    };
    // Position of each shared entry in the message of each neighbour.
    std::vector<std::vector<std::pair<int, long>>> at(n);  // (neighbour index, position)
    for (const long e : order) {
        const auto& h = holders[static_cast<std::size_t>(e)];
        if (h.size() < 2) continue;
        for (const int r : h) {
            if (r == my_rank) continue;
            const std::size_t j = neighbour_index(r);
            // The list's size before the push is the position the entry is about to take.
            at[static_cast<std::size_t>(e)].push_back({static_cast<int>(j), static_cast<long>(p.shared[j].size())});
            p.shared[j].push_back(e);
        }
    }
    std::vector<long> offset(ranks.size(), 0);
    long own = 0;
    for (const auto& h : holders) own += h.size() >= 2 ? 1 : 0;
    long next = own;
    for (std::size_t j = 0; j < ranks.size(); ++j) {
        offset[j] = next;
        next += static_cast<long>(p.shared[j].size());
    }
    p.received = next - own;
    p.sum_start.push_back(0);
    long slot = 0;
    for (const long e : order) {
        const auto& h = holders[static_cast<std::size_t>(e)];
        if (h.size() < 2) continue;
        p.sum_entry.push_back(e);
        const auto& where = at[static_cast<std::size_t>(e)];
        std::size_t w = 0;
        // The pairs in `where` were stored while walking this same list without my_rank, so w
        // stays in step. Floating-point sums depend on order, so every holder must list the ranks
        // alike.
        for (const int r : h) {  // ascending rank
            if (r == my_rank) {
                p.sum_source.push_back(slot);
            } else {
                const auto [j, pos] = where[w++];
                p.sum_source.push_back(offset[static_cast<std::size_t>(j)] + pos);
            }
        }
        p.sum_start.push_back(static_cast<long>(p.sum_source.size()));
        // Only non-owners record a copy.
        const int owner = h.front();
        if (owner != my_rank) {
            for (const auto& [j, pos] : where)
                if (ranks[static_cast<std::size_t>(j)] == owner) {
                    p.copy_entry.push_back(e);
                    p.copy_source.push_back(offset[static_cast<std::size_t>(j)] + pos);
                }
        }
        ++slot;
    }
    return p;
}

// All neighbours must make the matching call, or the wait does not end. Skipped entries are still
// sent, which keeps message lengths fixed and lets other holders add them.
void sum_shared(const Plan& plan, double* values, const unsigned char* skip) {
    if (plan.sum_entry.empty()) return;
    exchange(plan, values);
    const double* b = plan.buffer.data();
    for (std::size_t i = 0; i < plan.sum_entry.size(); ++i) {
        const long e = plan.sum_entry[i];
        if (skip != nullptr && skip[e]) continue;
        double s = 0.0;
        for (long k = plan.sum_start[i]; k < plan.sum_start[i + 1]; ++k) s += b[plan.sum_source[static_cast<std::size_t>(k)]];
        values[e] = s;
    }
}

void copy_from_owners(const Plan& plan, double* values) {
    // Tests sum_entry rather than copy_entry: a rank owning all its shared entries copies nothing
    // but must still send them.
    if (plan.sum_entry.empty()) return;
    exchange(plan, values);
    for (std::size_t i = 0; i < plan.copy_entry.size(); ++i) values[plan.copy_entry[i]] = plan.buffer[static_cast<std::size_t>(plan.copy_source[i])];
}

double sum_over_ranks(double value) {
    if (!processes::several()) return value;
    thread_local std::vector<double> all;
    all.resize(static_cast<std::size_t>(processes::count()));
    // Gathers and adds locally because an MPI reduction may choose its own order of addition.
    MPI_Allgather(&value, 1, MPI_DOUBLE, all.data(), 1, MPI_DOUBLE, MPI_COMM_WORLD);
    double s = 0.0;
    for (const double v : all) s += v;
    return s;
}

void gather_everywhere(const double* mine, long count, double* all, const std::vector<long>& counts) {
    if (!processes::several()) {
        std::copy(mine, mine + count, all);
        return;
    }
    const int ranks = processes::count();
    thread_local std::vector<int> sizes, starts;
    sizes.resize(static_cast<std::size_t>(ranks));
    starts.resize(static_cast<std::size_t>(ranks));
    long at = 0;
    for (int r = 0; r < ranks; ++r) {
        // MPI takes int counts and starts, so both are checked before narrowing. Only starts are
        // limited, not the total: two ranks of 2,000,000,000 values pass, while a third would
        // start at 4,000,000,000 and throw.
        if (counts[static_cast<std::size_t>(r)] > std::numeric_limits<int>::max() || at > std::numeric_limits<int>::max())
            throw std::length_error("gathered vector too long for one exchange");
        sizes[static_cast<std::size_t>(r)] = static_cast<int>(counts[static_cast<std::size_t>(r)]);
        starts[static_cast<std::size_t>(r)] = static_cast<int>(at);
        at += counts[static_cast<std::size_t>(r)];
    }
    // Here count must equal this rank's own element of counts.
    MPI_Allgatherv(mine, static_cast<int>(count), MPI_DOUBLE, all, sizes.data(), starts.data(), MPI_DOUBLE,
                   MPI_COMM_WORLD);
}

}  // namespace halo
