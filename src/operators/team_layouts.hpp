// The team layouts of one operator's condensed solves of one field (module
// STATIC_CONDENSATION): how a team of threads shares the element passes of
// a solve and sums their condensed terms (static_condensation.cpp).  A
// layout depends on the team size, the number of vectors solved together,
// the boundary map the solve is given and the forms of the operator's
// elements; it is made by the first solve of each such kind and held here
// until the operator's blocks change, so that later solves of that kind
// find it by those few numbers alone.  The record that holds the blocks
// owns their layouts (element::InteriorInverses) and makes them anew with
// its blocks, while no solve runs; solves add and find layouts without a
// lock, any number at once.
#pragma once

#include <atomic>

namespace static_condensation {

struct TeamLayoutEntry;  // one layout and what it was made for

class TeamLayouts {
public:
    // The most layouts held; a solve of another kind past them makes its
    // layout as a solve without held layouts does.
    static constexpr int MOST = 32;
    TeamLayouts() = default;
    ~TeamLayouts();
    TeamLayouts(const TeamLayouts&) = delete;
    TeamLayouts& operator=(const TeamLayouts&) = delete;
    std::atomic<TeamLayoutEntry*> newest{nullptr};  // each entry names the one made before it
    std::atomic<int> held{0};
};

} // namespace static_condensation
