// Layouts of a team's private copies of a sum over elements, and of the
// owner-computes form of such a sum.
//
// On a team each thread adds the terms of its static block of elements into
// a copy of its own, and the copies are then added entry by entry in thread
// order, so a given team size always gives the same bits.  A thread's copy
// holds only the entries its elements reach (in increasing order), and an
// entry adds only the copies that hold it: the others would add zeros, and
// leaving out a zero changes no sum that starts from zero, so the bits are
// those of a full copy per thread.  Zeroing and adding full copies would cost
// every thread every entry, and the other threads' cache lines, in every sum.
#pragma once

#include <memory>
#include <span>
#include <vector>

namespace core {

struct TeamCopies {
    int per_element = 0, nelem = 0, nt = 0;
    long lim = 0;
    std::vector<int> place;    // per element node: its entry's place (1-based) in its thread's copy; 0 beyond lim
    std::vector<int> size;     // per thread: the entries of its copy
    std::vector<int> first;    // per thread: where its entries start in `entries`
    std::vector<int> entries;  // every thread's entries in turn, each thread's increasing
    // Entry i's copies: thread `thread[c]` at place `at[c]`, c from
    // start[i - 1] to start[i] - 1, threads in increasing order.
    std::vector<int> start, thread, at;
    // Thread t's elements: block_start[t] .. block_start[t + 1] - 1.
    std::vector<int> block_start;
};

// First element (1-based) and element count of thread t of nt over nelem
// elements, as a static schedule deals them.
inline void element_block(int nelem, int nt, int t, int& first, int& count) {
    const int share = nelem / nt, extra = nelem % nt;
    count = share + (t < extra ? 1 : 0);
    first = t * share + (t < extra ? t : extra) + 1;
}

// The blocks of a team of nt threads over nelem elements of unequal cost
// (weight[e - 1] > 0 for element e): thread t takes elements start[t] ..
// start[t + 1] - 1, contiguous and in order (start[0] = 1, start[nt] =
// nelem + 1), each cut placed where the weight before it comes nearest to
// t / nt of the whole.  Equal weights, or none, give element_block's blocks.
std::vector<int> weighted_element_blocks(std::span<const int> weight, int nelem, int nt);

// The layout of a team of nt threads for entries 1..lim of an element map:
// entry map[(e - 1) * per_element + j] for node j of element e (entries
// outside 1..lim are no one's); thread t's elements are block_start[t] ..
// block_start[t + 1] - 1 where given (weighted_element_blocks), else
// element_block's.
std::shared_ptr<TeamCopies> make_team_copies(const int* map, int per_element, int nelem, long lim, int nt,
                                             std::span<const int> block_start = {});

// The owner-computes form of a sum over elements: each entry 1..lim of an
// element map is summed by one thread from the element nodes that carry it,
// in ascending element and node order, which is the order in which a serial
// loop over the elements adds them: the serial bits on any team, with no
// private copies and no merge of copies.  Element node p (0-based, (e - 1)
// per_element + j) carries entry map[p].
struct EntryNodes {
    int per_element = 0, nelem = 0;
    long lim = 0;
    std::vector<int> entry;  // per element node: the entry the layout was made for (0 beyond lim)
    // Entry i's element nodes: node[c] for c from start[i - 1] to start[i] - 1, ascending.
    std::vector<int> start, node;
};

// The layout for entries 1..lim of an element map of nelem elements of
// per_element nodes; null when the element nodes do not fit an int.
std::shared_ptr<EntryNodes> make_entry_nodes(const int* map, int per_element, int nelem, long lim);

} // namespace core
