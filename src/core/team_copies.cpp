#include "core/team_copies.hpp"

#include <algorithm>
#include <cstddef>

namespace core {

std::shared_ptr<TeamCopies> make_team_copies(const int* map, int per_element, int nelem, long lim, int nt) {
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
    for (int t = 0; t < nt; ++t) {
        int first = 0, elements = 0;
        element_block(nelem, nt, t, first, elements);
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

} // namespace core
