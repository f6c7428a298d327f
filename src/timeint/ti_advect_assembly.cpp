// Layouts of the private copies of the element-to-global assembly's teams,
// kept per numbering.
#include "timeint/ti_advect_assembly.hpp"

#include <mutex>

namespace ti_advection::assembly {

namespace {

// A layout and the numbering storage it was made for (with its extents in
// the layout, the key).
struct Kept {
    const int* numbering;
    std::shared_ptr<const core::TeamCopies> copies;
};

constexpr size_t KEPT = 16;
std::mutex kept_mutex;
std::vector<Kept> kept;

} // namespace

std::shared_ptr<const core::TeamCopies> team_copies(const core::Array<int, 2>& numbering, long lim, int nt) {
    if (nt < 2 || lim < 1 || !numbering.is_allocated() || numbering.extent(1) < 1 || numbering.extent(2) < 1)
        return nullptr;
    const int per_element = static_cast<int>(numbering.extent(1)), nelem = static_cast<int>(numbering.extent(2));
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (const Kept& k : kept) {
        const core::TeamCopies& c = *k.copies;
        if (k.numbering == numbering.data() && c.per_element == per_element && c.nelem == nelem && c.lim == lim &&
            c.nt == nt)
            return k.copies;
    }
    std::shared_ptr<const core::TeamCopies> made =
        core::make_team_copies(numbering.data(), per_element, nelem, lim, nt);
    if (kept.size() >= KEPT) kept.erase(kept.begin());
    kept.push_back({numbering.data(), made});
    return made;
}

void forget_team_copies(const core::TeamCopies* stale) {
    if (stale == nullptr) return;
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].copies.get() == stale) {
            kept.erase(kept.begin() + static_cast<long>(i));
            return;
        }
}

} // namespace ti_advection::assembly
