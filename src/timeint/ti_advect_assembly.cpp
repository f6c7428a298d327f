// Layouts of the private copies of the element-to-global assembly's teams.
#include "timeint/ti_advect_assembly.hpp"

#include <mutex>

namespace ti_advection::assembly {

namespace {

std::shared_ptr<const TeamCopies> make_team_copies(const core::Array<int, 2>& numbering, long lim, int nt) {
    auto L = std::make_shared<TeamCopies>();
    const int nperel = static_cast<int>(numbering.extent(1)), nelem = static_cast<int>(numbering.extent(2));
    L->numbering = numbering.data();
    L->nperel = nperel;
    L->nelem = nelem;
    L->nt = nt;
    L->lim = lim;
    const long nodes = static_cast<long>(nperel) * nelem;
    const int* num = numbering.data();
    L->place.assign(static_cast<size_t>(nodes), 0);
    L->size.assign(static_cast<size_t>(nt), 0);
    L->first.assign(static_cast<size_t>(nt), 0);
    std::vector<int> place_of(static_cast<size_t>(lim) + 1, 0), count(static_cast<size_t>(lim) + 1, 0), mine;
    const int share = nelem / nt, extra = nelem % nt;
    for (int t = 0; t < nt; ++t) {
        const int first = t * share + std::min(t, extra) + 1;
        const int mine_count = share + (t < extra ? 1 : 0);
        const long from = static_cast<long>(first - 1) * nperel, to = from + static_cast<long>(mine_count) * nperel;
        mine.clear();
        for (long i = from; i < to; ++i)
            if (num[i] >= 1 && num[i] <= lim) mine.push_back(num[i]);
        std::sort(mine.begin(), mine.end());
        mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
        L->first[static_cast<size_t>(t)] = static_cast<int>(L->entries.size());
        L->size[static_cast<size_t>(t)] = static_cast<int>(mine.size());
        for (size_t q = 0; q < mine.size(); ++q) {
            place_of[static_cast<size_t>(mine[q])] = static_cast<int>(q) + 1;
            ++count[static_cast<size_t>(mine[q])];
        }
        for (long i = from; i < to; ++i)
            if (num[i] >= 1 && num[i] <= lim) L->place[static_cast<size_t>(i)] = place_of[static_cast<size_t>(num[i])];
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

constexpr size_t KEPT = 16;
std::mutex kept_mutex;
std::vector<std::shared_ptr<const TeamCopies>> kept;

} // namespace

std::shared_ptr<const TeamCopies> team_copies(const core::Array<int, 2>& numbering, long lim, int nt) {
    if (nt < 2 || lim < 1 || !numbering.is_allocated() || numbering.extent(1) < 1 || numbering.extent(2) < 1)
        return nullptr;
    const int nperel = static_cast<int>(numbering.extent(1)), nelem = static_cast<int>(numbering.extent(2));
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (size_t i = 0; i < kept.size(); ++i) {
        const TeamCopies& k = *kept[i];
        if (k.numbering == numbering.data() && k.nperel == nperel && k.nelem == nelem && k.lim == lim && k.nt == nt)
            return kept[i];
    }
    std::shared_ptr<const TeamCopies> made = make_team_copies(numbering, lim, nt);
    if (kept.size() >= KEPT) kept.erase(kept.begin());
    kept.push_back(made);
    return made;
}

void forget_team_copies(const TeamCopies* stale) {
    if (stale == nullptr) return;
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].get() == stale) {
            kept.erase(kept.begin() + static_cast<long>(i));
            return;
        }
}

} // namespace ti_advection::assembly
