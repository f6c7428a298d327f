// The values that several processes hold of one entry (the nodes that
// elements of two ranks share): each rank sends its values of the entries
// it shares with a neighbour to that neighbour (non-blocking point-to-point
// messages, neighbour lists made once), and every holder then forms the
// same result: the sum over the holders added in rank order (so that a run
// repeats bit for bit on the same process count), or the owner's value.
// Also the reductions and the gather of whole vectors that the solves of
// such entries need.  In one process every routine does what one process
// does (nothing, or its own value).
#pragma once

#include <vector>

namespace halo {

// Which ranks hold which entries, from this rank's side.
struct Plan {
    // Per neighbour (ascending rank) the local entries shared with it,
    // listed in the same order on both sides (ascending global entry).
    std::vector<int> neighbours;
    std::vector<std::vector<long>> shared;
    // The sums: entry sum_entry[i] takes the values at sum_source[sum_start[i]
    // .. sum_start[i + 1] - 1] of the joined buffer (this rank's own values of
    // the sum entries, then each neighbour's received values in neighbour
    // order), in rank order.
    std::vector<long> sum_entry, sum_start, sum_source;
    // The copies: entry copy_entry[i] (one this rank holds, another owns)
    // takes the owner's value at copy_source[i] of the joined buffer.
    std::vector<long> copy_entry, copy_source;
    long received = 0;  // entries received per exchange
    mutable std::vector<double> buffer, sent;
};

// Builds the plan from, per local entry, its global id and the ranks that
// hold it (ascending, this rank among them); the owner of an entry is the
// lowest rank that holds it.
Plan make_plan(const std::vector<long>& global_of, const std::vector<std::vector<int>>& holders, int my_rank);

// Every shared entry takes the sum of all holders' values (skip[e] != 0:
// entry e left as it is; skip may be null).
void sum_shared(const Plan& plan, double* values, const unsigned char* skip);
// Every entry another rank owns takes the owner's value.
void copy_from_owners(const Plan& plan, double* values);

// The sum of one value of every rank, added in rank order (one collective
// exchange).
double sum_over_ranks(double value);

// Every rank's `count` doubles to every rank, rank after rank in `all`
// (counts[r] of them from rank r, as every rank knows them).
void gather_everywhere(const double* mine, long count, double* all, const std::vector<long>& counts);

}  // namespace halo
