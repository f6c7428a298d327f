/*
 * Splits elements 1 .. nelem into contiguous blocks, one per thread, and builds index tables for a
 * node map whose values 1 .. lim name entries shared between elements. The starts from the
 * weighted split can be passed to the builder of team copies, which lists the entries each
 * thread's block touches and, inverted, the threads that hold each entry. The last function
 * inverts the map itself, from entries to nodes. Elements and entries count from 1, threads and
 * node indices from 0.
 */
#include "core/team_copies.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace core {

// Block t holds elements start[t] .. start[t + 1] - 1; the last start keeps its initial nelem + 1.
std::vector<int> weighted_element_blocks(std::span<const int> weight, int nelem, int nt) {
    std::vector<int> start(static_cast<size_t>(std::max(nt, 1)) + 1, nelem + 1);
    nt = std::max(nt, 1);
    // A span shorter than nelem cannot be indexed by element, so it takes the same path as equal
    // weights.
    bool equal = static_cast<long>(weight.size()) < nelem;
    if (!equal) {
        equal = true;
        for (int e = 1; equal && e < nelem; ++e) equal = weight[static_cast<size_t>(e)] == weight[0];
    }
    if (equal) {
        for (int t = 0; t < nt; ++t) {
            int first = 0, count = 0;
            element_block(nelem, nt, t, first, count);
            start[static_cast<size_t>(t)] = first;
        }
        return start;
    }
    long long total = 0;
    // A weight below 1 counts as 1, here and in the loop below, so that the sums agree.
    for (int e = 0; e < nelem; ++e) total += std::max(weight[static_cast<size_t>(e)], 1);
    // Cut t goes before the element at which the weight so far, W, comes
    // nearest to t total / nt: compared as W nt against t total (no
    // rounding), the earlier cut where two are as near.
    start[0] = 1;
    long long before = 0;  // weight of elements 1 .. e - 1
    int e = 1;
    // e and before carry over from cut to cut, so the starts never decrease; a block is empty
    // where one heavy element spans two cuts.
    for (int t = 1; t < nt; ++t) {
        const long long want = static_cast<long long>(t) * total;
        // Weights 1, 1, 4, 2 with nt = 2 give want = 8: at e = 3 the scaled sums are 4 before and
        // 12 after, equally near, so the cut stays before element 3.
        while (e <= nelem) {
            const long long after = before + std::max(weight[static_cast<size_t>(e - 1)], 1);
            // Cutting after element e instead of before it comes nearer?
            if (after * nt - want < want - before * nt) {
                before = after;
                ++e;
            } else {
                break;
            }
        }
        start[static_cast<size_t>(t)] = e;
    }
    return start;
}

// With two nodes per element, one element per thread and map 3 1 | 3 2, entries is 1 3 | 2 3,
// place is 2 1 | 2 1 and start is 0 1 2 4; entry 3 has its copies at slots 2 and 3, in threads 0
// and 1.
std::shared_ptr<TeamCopies> make_team_copies(const int* map, int per_element, int nelem, long lim, int nt,
                                             std::span<const int> block_start) {
    auto L = std::make_shared<TeamCopies>();
    L->per_element = per_element;
    L->nelem = nelem;
    L->nt = nt;
    L->lim = lim;
    const long nodes = static_cast<long>(per_element) * nelem;
    L->place.assign(static_cast<size_t>(nodes), 0);
    L->size.assign(static_cast<size_t>(nt), 0);
    L->first.assign(static_cast<size_t>(nt), 0);
    std::vector<int> place_of(static_cast<size_t>(lim) + 1, 0), count(static_cast<size_t>(lim) + 1, 0), mine;
    L->block_start.assign(static_cast<size_t>(nt) + 1, nelem + 1);
    for (int t = 0; t < nt; ++t) {
        int first = 0, elements = 0;
        // Starts of any other length, such as an empty span, are ignored in favour of
        // element_block.
        if (static_cast<int>(block_start.size()) == nt + 1) {
            first = block_start[static_cast<size_t>(t)];
            elements = block_start[static_cast<size_t>(t) + 1] - first;
        } else {
            element_block(nelem, nt, t, first, elements);
        }
        L->block_start[static_cast<size_t>(t)] = first;
        const long from = static_cast<long>(first - 1) * per_element;
        const long to = from + static_cast<long>(elements) * per_element;
        mine.clear();
        for (long i = from; i < to; ++i)
            if (map[i] >= 1 && map[i] <= lim) mine.push_back(map[i]);
        std::sort(mine.begin(), mine.end());
        mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
        L->first[static_cast<size_t>(t)] = static_cast<int>(L->entries.size());
        L->size[static_cast<size_t>(t)] = static_cast<int>(mine.size());
        for (size_t q = 0; q < mine.size(); ++q) {
            // place_of is not cleared between threads: every entry looked up below was just set
            // from this thread's own list. Places count from 1, leaving 0 for a map value outside
            // 1 .. lim.
            place_of[static_cast<size_t>(mine[q])] = static_cast<int>(q) + 1;
            ++count[static_cast<size_t>(mine[q])];
        }
        for (long i = from; i < to; ++i)
            if (map[i] >= 1 && map[i] <= lim) L->place[static_cast<size_t>(i)] = place_of[static_cast<size_t>(map[i])];
        L->entries.insert(L->entries.end(), mine.begin(), mine.end());
    }
    L->start.assign(static_cast<size_t>(lim) + 1, 0);
    for (long i = 1; i <= lim; ++i)
        L->start[static_cast<size_t>(i)] = L->start[static_cast<size_t>(i - 1)] + count[static_cast<size_t>(i)];
    L->thread.assign(L->entries.size(), 0);
    L->at.assign(L->entries.size(), 0);
    std::vector<int> next(L->start.begin(), L->start.end() - 1);  // entry i's next free slot at i - 1
    // Threads are visited in rising order, so the copies of an entry are listed by rising thread.
    for (int t = 0; t < nt; ++t) {
        const int from = L->first[static_cast<size_t>(t)];
        for (int q = 0; q < L->size[static_cast<size_t>(t)]; ++q) {
            const int i = L->entries[static_cast<size_t>(from + q)];
            const size_t c = static_cast<size_t>(next[static_cast<size_t>(i - 1)]++);
            L->thread[c] = t;
            L->at[c] = q + 1;
        }
    }
    return L;
}

std::shared_ptr<EntryNodes> make_entry_nodes(const int* map, int per_element, int nelem, long lim) {
    const long nodes = static_cast<long>(std::max(per_element, 0)) * std::max(nelem, 0);
    // Node indices and the running sums in start are stored as int, so larger sizes are turned
    // down before anything is allocated.
    if (nodes > std::numeric_limits<int>::max() || lim < 0 || lim >= std::numeric_limits<int>::max()) return nullptr;
    auto L = std::make_shared<EntryNodes>();
    L->per_element = per_element;
    L->nelem = nelem;
    L->lim = lim;
    L->entry.assign(static_cast<size_t>(nodes), 0);
    L->start.assign(static_cast<size_t>(lim) + 1, 0);
    for (long p = 0; p < nodes; ++p)
        if (map[p] >= 1 && map[p] <= lim) {
            L->entry[static_cast<size_t>(p)] = map[p];
            ++L->start[static_cast<size_t>(map[p])];
        }
    // Counts become end offsets: entry i owns node[start[i - 1]] up to, not including,
    // node[start[i]].
    for (long i = 1; i <= lim; ++i) L->start[static_cast<size_t>(i)] += L->start[static_cast<size_t>(i - 1)];
    L->node.assign(static_cast<size_t>(L->start[static_cast<size_t>(lim)]), 0);
    std::vector<int> next(L->start.begin(), L->start.end() - 1);  // entry i's next free slot at i - 1
    // Rising p keeps each entry's nodes in order: map 3 1 3 2 gives node 1 3 0 2.
    for (long p = 0; p < nodes; ++p) {
        const int i = L->entry[static_cast<size_t>(p)];
        if (i != 0) L->node[static_cast<size_t>(next[static_cast<size_t>(i - 1)]++)] = static_cast<int>(p);
    }
    return L;
}

} // namespace core
