// Layouts of the private copies of the element-to-global assembly's teams,
// kept per numbering.
#include "timeint/ti_advect_assembly.hpp"

#include <algorithm>
#include <mutex>

#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "operators/hex_ranks.hpp"
#include "operators/spatial_derivs.hpp"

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

// The cost of element e's terms in the assemblies, for the blocks of a
// team: 50 for an element whose x and y derivatives both keep both
// mapping terms, 3 less for each term left out.  Timed on a team of eight
// (planar cylinder, N 8, gathers and scatters included): the advection
// terms of an element with two terms left out take 0.88 of a curved one's,
// the Poisson right-hand side's 0.86; the velocity projection's cost no
// less or more.
int element_cost(int e, int nperel) {
    const long at = static_cast<long>(e - 1) * nperel + 1;
    int cost = 50;
    const int verdict[2] = {spatial_derivs::vanishing_verdict(&mesh::Z1D1(at), &mesh::Z2D1(at), nperel),
                            spatial_derivs::vanishing_verdict(&mesh::Z1D2(at), &mesh::Z2D2(at), nperel)};
    for (const int v : verdict)
        if (v == 1 || v == 2) cost -= 3;
    return cost;
}

// The kept blocks, and the mesh they were cut for.
struct KeptBlocks {
    int nt = 0, nelem = 0, nperel = 0;
    unsigned long generation = 0;
    const double* z[4] = {};
    std::shared_ptr<const std::vector<int>> start;
};
std::mutex blocks_mutex;
std::vector<KeptBlocks> kept_blocks;

} // namespace

std::shared_ptr<const std::vector<int>> element_blocks(int nt) {
    const int nelem = mesh::NELEM, nperel = mesh::NPEREL;
    if (nt < 2 || nelem < 1 || nperel < 1) return nullptr;
    const core::Array<double, 1>* const metric[4] = {&mesh::Z1D1, &mesh::Z2D1, &mesh::Z1D2, &mesh::Z2D2};
    // The planar mapping derivatives of every element, when there are.
    bool planar = mesh::NDIM == 2;
    const long needed = static_cast<long>(nelem) * nperel;
    for (const auto* z : metric) planar = planar && z->is_allocated() && z->size() >= needed;
    const double* z[4] = {};
    if (planar)
        for (int m = 0; m < 4; ++m) z[m] = metric[m]->data();
    const unsigned long generation = mesh::MAPPING_GENERATION();
    std::lock_guard<std::mutex> lock(blocks_mutex);
    for (const KeptBlocks& k : kept_blocks)
        if (k.nt == nt && k.nelem == nelem && k.nperel == nperel && k.generation == generation &&
            std::equal(z, z + 4, k.z))
            return k.start;
    std::vector<int> cost;
    if (planar) {
        cost.resize(static_cast<size_t>(nelem));
        for (int e = 1; e <= nelem; ++e) cost[static_cast<size_t>(e - 1)] = element_cost(e, nperel);
    }
    KeptBlocks made{nt, nelem, nperel, generation, {z[0], z[1], z[2], z[3]},
                    std::make_shared<const std::vector<int>>(core::weighted_element_blocks(cost, nelem, nt))};
    if (kept_blocks.size() >= KEPT) kept_blocks.erase(kept_blocks.begin());
    kept_blocks.push_back(made);
    return made.start;
}

std::shared_ptr<const core::TeamCopies> team_copies(const core::Array<int, 2>& numbering, long lim, int nt,
                                                    const std::vector<int>& start) {
    if (nt < 2 || lim < 1 || !numbering.is_allocated() || numbering.extent(1) < 1 || numbering.extent(2) < 1)
        return nullptr;
    const int per_element = static_cast<int>(numbering.extent(1)), nelem = static_cast<int>(numbering.extent(2));
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (const Kept& k : kept) {
        const core::TeamCopies& c = *k.copies;
        if (k.numbering == numbering.data() && c.per_element == per_element && c.nelem == nelem && c.lim == lim &&
            c.nt == nt && c.block_start == start)
            return k.copies;
    }
    std::shared_ptr<const core::TeamCopies> made =
        core::make_team_copies(numbering.data(), per_element, nelem, lim, nt, start);
    if (kept.size() >= KEPT) kept.erase(kept.begin());
    kept.push_back({numbering.data(), made});
    return made;
}

namespace {

struct KeptNodes {
    const int* numbering;
    std::shared_ptr<const core::EntryNodes> nodes;
};
std::vector<KeptNodes> kept_nodes;

} // namespace

std::shared_ptr<const core::EntryNodes> entry_nodes(const core::Array<int, 2>& numbering, long lim, bool remake) {
    if (lim < 1 || !numbering.is_allocated() || numbering.extent(1) < 1 || numbering.extent(2) < 1) return nullptr;
    const int per_element = static_cast<int>(numbering.extent(1)), nelem = static_cast<int>(numbering.extent(2));
    std::lock_guard<std::mutex> lock(kept_mutex);
    for (size_t i = 0; i < kept_nodes.size(); ++i) {
        const core::EntryNodes& c = *kept_nodes[i].nodes;
        if (kept_nodes[i].numbering == numbering.data() && c.per_element == per_element && c.nelem == nelem &&
            c.lim == lim) {
            if (!remake) return kept_nodes[i].nodes;
            kept_nodes.erase(kept_nodes.begin() + static_cast<long>(i));
            break;
        }
    }
    std::shared_ptr<const core::EntryNodes> made = core::make_entry_nodes(numbering.data(), per_element, nelem, lim);
    if (!made) return nullptr;
    if (kept_nodes.size() >= KEPT) kept_nodes.erase(kept_nodes.begin());
    kept_nodes.push_back({numbering.data(), made});
    return made;
}

double* element_value_store(std::size_t count) {
    thread_local std::vector<double> store;
    if (store.size() < count) store.resize(count);
    return store.data();
}

bool spread_elements() { return hex_ranks::SPREAD(); }

const std::vector<int>& own_elements() { return hex_ranks::OWN_ELEMENTS(); }

bool split_across(const core::Array<int, 2>& numbering) { return hex_ranks::PART_OF(numbering) != nullptr; }

void finish_across(const core::Array<int, 2>& numbering, core::View1<double> result,
                   const core::Array<double, 1>* inv_mass, bool everywhere) {
    hex_ranks::PART_OF(numbering)->finish_assembly(result, inv_mass, everywhere);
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
