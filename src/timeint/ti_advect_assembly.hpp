// Element-to-global assembly shared by the advection terms and the pressure
// substep: every result starts from zero (the entries of one element alone
// are set by it, not cleared first); for each element, in increasing order, the
// inputs are gathered through their numberings, an element term gives plain
// nodal values of every result, and WE times the value of local node j is
// added to the result's entry of local node j, one node after the other (so
// an element that carries one degree of freedom at two of its nodes adds
// both); at the end a result may be multiplied, entry by entry, by its
// inverse assembled mass, which turns it into the WE-weighted mean of the
// element values.
//
// With `parallel` the element loop runs on a team of core::team_for threads
// (none when the mesh is too small to pay for one): each thread takes its
// contiguous block of elements (element_blocks: blocks of about equal cost,
// the same for every call on one mesh and team size).  Entries beyond a result's `shared`
// count belong to one element each (the interior dofs, numbered element by
// element after the boundary dofs; every one of them belongs to an element)
// and are written in place; the shared
// leading entries go into the thread's private copy, and the copies are then
// summed entry by entry in thread order, by all threads at once, so a given
// team size always gives the same bits.  One thread gives the serial sum bit
// for bit.  A thread's copy holds only the shared entries its elements reach
// (see core::TeamCopies), and an entry sums only the copies that hold it:
// the others would add zeros, and leaving out a zero changes no sum that
// starts from zero.
//
// On hexahedral meshes the team assembles by owner computes instead
// (core::EntryNodes): each thread's elements write their weighted values
// into an element-node store, and each shared entry is then summed by one
// thread from the nodes that carry it, in element order: the serial sum bit
// for bit on any team, as the iterative path promises.
//
// The element term is called as kernel(e, in, out) with spans of NPEREL
// values in element-local order: in[k] the gathered values of input k, out[k]
// to be filled with the values of result k (every entry).  It may be called
// from several threads at once.
//
// An optional finish(k, first, last) is called once the entries first..last
// (1-based, inclusive, possibly none) of result k are final, by the thread
// that completed them and inside the same team, so that an entry-by-entry
// step that follows the assembly needs no region of its own; every entry is
// passed exactly once.  A finish that has a member team_part(t, nt) has it
// called once by every thread t of the nt of the team (0 of 1 without a
// team) after the element loop: work of its own, on any entries it shares
// out among the team by t, that needs no other region.  A member
// after_team_part(t, nt) is called likewise once every thread's element
// loop and team_part are done (on a team, after the barrier that follows
// them), before any finish of a result.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include <omp.h>

#include "core/parameters.hpp"
#include "core/array.hpp"
#include "core/runtime.hpp"
#include "core/team_copies.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"

namespace ti_advection::assembly {

// An input field and the numbering through which it is gathered.
struct Gather {
    const core::Array<int, 2>* number;
    core::View1<const double> values;
};

// A result, the numbering through which it is scattered, its inverse
// assembled mass (null: the sum is left unscaled) and the count of leading
// entries that several elements may add to (negative: all of them).
// Across processes (see below) `local_only` leaves the entries of dofs that
// no element of this process holds as they are.
struct Scatter {
    const core::Array<int, 2>* number;
    core::View1<double> result;
    const core::Array<double, 1>* inv_mass = nullptr;
    long shared = -1;
    bool local_only = false;
};

// Hexahedral runs across processes: each process assembles its own
// elements (spread_elements, ascending) on its calling thread, and every
// result's shared entries are then summed with the other processes that
// hold them, then scaled (finish_across); the result is made whole on every
// process unless `local_only`.  Across processes is chosen where every
// result's numbering has its process's part (split_across).
bool spread_elements();
const std::vector<int>& own_elements();
bool split_across(const core::Array<int, 2>& numbering);
void finish_across(const core::Array<int, 2>& numbering, core::View1<double> result,
                   const core::Array<double, 1>* inv_mass, bool everywhere);

// The blocks of elements of a team of nt threads (thread t's elements
// start[t] .. start[t + 1] - 1, core::weighted_element_blocks), cut by the
// cost of their element terms: on a planar mesh an element whose mapping
// leaves a term of its x or y derivatives out (a side along an axis) takes
// fewer products in every derivative its term takes.  Made on first use and
// kept while the mesh and its mapping derivatives stay; equal costs (a
// mesh of rectangles, a hexahedral mesh) give core::element_block's blocks.
std::shared_ptr<const std::vector<int>> element_blocks(int nt);
// The copies of a team of nt threads for entries 1..lim of `numbering`
// (core::TeamCopies) over the team's blocks `start` (element_blocks), made
// on first use from the numbering as it stands and kept while its storage
// and extents (and the blocks) stay.  A numbering changed in place is
// found by the element loop (every node's entry is checked against its
// place), which then assembles through full copies and has the layout made
// again.  None for a team of one or an empty mesh.
std::shared_ptr<const core::TeamCopies> team_copies(const core::Array<int, 2>& numbering, long lim, int nt,
                                                    const std::vector<int>& start);
// Drops a layout found stale, so that the next use makes it again.
void forget_team_copies(const core::TeamCopies* stale);
// The owner-computes layout of entries 1..lim of `numbering`
// (core::EntryNodes), made on first use and kept while its storage and
// extents stay; `remake` makes it again from the numbering as it stands
// (one changed in place).  None for lim < 1 or an empty numbering.
std::shared_ptr<const core::EntryNodes> entry_nodes(const core::Array<int, 2>& numbering, long lim, bool remake = false);
// The calling thread's store of element values for the owner-computes
// assembly, at least `count` doubles (kept from call to call).
double* element_value_store(std::size_t count);

// Entry i of a view, the view's own indexing at any stride; where the
// stride is one (the step's vectors) the entry's address is formed from one
// base pointer, without the view's offset and stride arithmetic.  A
// bounds-checked build goes through the view either way.
template <class T, bool UNIT>
struct Entries {
    explicit Entries(const core::View1<T>& v) : view(v), base(v.data() - v.lbound()) {}
    T& operator()(long i) const {
#ifdef TARNO_BOUNDS_CHECK
        return view(i);
#else
        if constexpr (UNIT) return base[i];
        else return view(i);
#endif
    }
    core::View1<T> view;
    T* base;
};

namespace detail {

// Per-call element storage: gathered inputs and element results.
template <std::size_t NIN, std::size_t NOUT>
struct ElementBuffers {
    explicit ElementBuffers(int nperel)
        : store(static_cast<std::size_t>(nperel) * (NIN + NOUT)), n(static_cast<std::size_t>(nperel)) {
        for (std::size_t k = 0; k < NIN; ++k) in[k] = std::span<const double>(store.data() + k * n, n);
        for (std::size_t k = 0; k < NOUT; ++k) out[k] = std::span<double>(store.data() + (NIN + k) * n, n);
    }
    double* input(std::size_t k) { return store.data() + k * n; }
    std::vector<double> store;
    std::size_t n;
    std::array<std::span<const double>, NIN> in;
    std::array<std::span<double>, NOUT> out;
};

// element_range with every view read through Entries<UNIT>.
// Where a result has a layout (copies[k], of thread `t`), its shared
// entries go to their places in the thread's copy; a node whose entry the
// layout does not place sets `stale` and adds nothing.
template <std::size_t NOUT>
struct CopyPlaces {
    std::array<const core::TeamCopies*, NOUT> copies{};
    int t = 0;
    bool stale = false;
};

template <bool UNIT, std::size_t NIN, std::size_t NOUT, class Kernel>
void element_range_as(int first, int last, const std::array<Gather, NIN>& inputs,
                      const std::array<Scatter, NOUT>& outputs, bool split,
                      const std::array<long, NOUT>& shared, const std::array<double*, NOUT>& priv,
                      Kernel& kernel, CopyPlaces<NOUT>* places) {
    const int nperel = mesh::NPEREL;
    const auto& we = element::WE;
    thread_local std::vector<double> store;
    const std::size_t n = static_cast<std::size_t>(nperel);
    if (store.size() < n * (NIN + NOUT)) store.resize(n * (NIN + NOUT));
    std::array<std::span<const double>, NIN> in;
    std::array<std::span<double>, NOUT> out;
    for (std::size_t k = 0; k < NIN; ++k) in[k] = std::span<const double>(store.data() + k * n, n);
    for (std::size_t k = 0; k < NOUT; ++k) out[k] = std::span<double>(store.data() + (NIN + k) * n, n);
    std::array<Entries<const double, UNIT>, NIN> values = [&]<std::size_t... K>(std::index_sequence<K...>) {
        return std::array<Entries<const double, UNIT>, NIN>{Entries<const double, UNIT>(inputs[K].values)...};
    }(std::make_index_sequence<NIN>{});
    std::array<Entries<double, UNIT>, NOUT> results = [&]<std::size_t... K>(std::index_sequence<K...>) {
        return std::array<Entries<double, UNIT>, NOUT>{Entries<double, UNIT>(outputs[K].result)...};
    }(std::make_index_sequence<NOUT>{});
    for (int e = first; e <= last; ++e) {
        for (std::size_t k = 0; k < NIN; ++k) {
            const int* num = &(*inputs[k].number)(1, e);
            const auto vals = values[k];
            double* dst = store.data() + k * n;
            for (int j = 0; j < nperel; ++j) dst[j] = vals(num[j]);
        }
        kernel(e, in, out);
        const long base = static_cast<long>(e - 1) * nperel;
        const double* w = &we(base + 1);
        for (std::size_t k = 0; k < NOUT; ++k) {
            const int* num = &(*outputs[k].number)(1, e);
            const auto tgt = results[k];
            const double* nn = out[k].data();
            const long lim = shared[k];
            double* mine = priv[k];
            if (!split) {
                for (int j = 0; j < nperel; ++j) {
                    const int g = num[j];
                    if (g <= lim) {
                        double& entry = tgt(g);
                        entry = entry + w[j] * nn[j];
                    } else {
                        tgt(g) = 0.0 + w[j] * nn[j];
                    }
                }
                continue;
            }
            const core::TeamCopies* c = places != nullptr ? places->copies[k] : nullptr;
            if (c != nullptr) {
                const int* at = c->place.data() + base;
                const int* held = c->entries.data() + c->first[static_cast<std::size_t>(places->t)] - 1;
                for (int j = 0; j < nperel; ++j) {
                    const int g = num[j];
                    const int p = at[j];
                    if (g <= lim) {
                        if (p < 1 || held[p] != g) {
                            places->stale = true;
                            continue;
                        }
                        double& entry = mine[p - 1];
                        entry = entry + w[j] * nn[j];
                    } else {
                        places->stale = places->stale || p != 0;
                        tgt(g) = 0.0 + w[j] * nn[j];
                    }
                }
                continue;
            }
            for (int j = 0; j < nperel; ++j) {
                const int g = num[j];
                if (g <= lim) {
                    double& entry = mine[g - 1];
                    entry = entry + w[j] * nn[j];
                } else {
                    // An entry of this element alone: its sum starts here.
                    tgt(g) = 0.0 + w[j] * nn[j];
                }
            }
        }
    }
}

// Owner computes: elements first..last write WE times their values of
// every shared entry of result k into vals[k] at their element nodes, and
// set the entries of one element alone; a node whose entry differs from
// the layout's sets `stale`.
template <std::size_t NIN, std::size_t NOUT, class Kernel>
void element_range_owned(int first, int last, const std::array<Gather, NIN>& inputs,
                         const std::array<Scatter, NOUT>& outputs, const std::array<long, NOUT>& shared,
                         const std::array<double*, NOUT>& vals,
                         const std::array<const core::EntryNodes*, NOUT>& owners, Kernel& kernel, bool& stale) {
    const int nperel = mesh::NPEREL;
    const auto& we = element::WE;
    thread_local std::vector<double> store;
    const std::size_t n = static_cast<std::size_t>(nperel);
    if (store.size() < n * (NIN + NOUT)) store.resize(n * (NIN + NOUT));
    std::array<std::span<const double>, NIN> in;
    std::array<std::span<double>, NOUT> out;
    for (std::size_t k = 0; k < NIN; ++k) in[k] = std::span<const double>(store.data() + k * n, n);
    for (std::size_t k = 0; k < NOUT; ++k) out[k] = std::span<double>(store.data() + (NIN + k) * n, n);
    for (int e = first; e <= last; ++e) {
        for (std::size_t k = 0; k < NIN; ++k) {
            const int* num = &(*inputs[k].number)(1, e);
            const auto& vals_in = inputs[k].values;
            double* dst = store.data() + k * n;
            for (int j = 0; j < nperel; ++j) dst[j] = vals_in(num[j]);
        }
        kernel(e, in, out);
        const long base = static_cast<long>(e - 1) * nperel;
        const double* w = &we(base + 1);
        for (std::size_t k = 0; k < NOUT; ++k) {
            const int* num = &(*outputs[k].number)(1, e);
            const auto& tgt = outputs[k].result;
            const double* nn = out[k].data();
            const long lim = shared[k];
            double* mine = vals[k] + base;
            const int* entry = owners[k] != nullptr ? owners[k]->entry.data() + base : nullptr;
            for (int j = 0; j < nperel; ++j) {
                const int g = num[j];
                const int held = entry != nullptr ? entry[j] : 0;
                if (g <= lim) {
                    mine[j] = w[j] * nn[j];
                    stale = stale || held != g;
                } else {
                    tgt(g) = 0.0 + w[j] * nn[j];
                    stale = stale || held != 0;
                }
            }
        }
    }
}

// res(i) = inv(i) * res(i) for i = first..last.
inline void scale_by_inverse_mass(const core::View1<double>& res, const core::Array<double, 1>& inv, long first,
                                  long last) {
#ifndef TARNO_BOUNDS_CHECK
    if (res.contiguous() && last >= first) {
        double* __restrict r = &res(first);
        const double* __restrict m = &inv(first);
        const long count = last - first + 1;
        for (long i = 0; i < count; ++i) r[i] = m[i] * r[i];
        return;
    }
#endif
    for (long i = first; i <= last; ++i) res(i) = inv(i) * res(i);
}

// Elements first..last added into the results: an entry g <= shared[k] of
// result k is added to (with `split` in priv[k][g - 1] instead), and any
// other entry, which belongs to one element alone, is set rather than added
// to.
template <std::size_t NIN, std::size_t NOUT, class Kernel>
void element_range(int first, int last, const std::array<Gather, NIN>& inputs,
                   const std::array<Scatter, NOUT>& outputs, bool split,
                   const std::array<long, NOUT>& shared, const std::array<double*, NOUT>& priv,
                   Kernel& kernel, CopyPlaces<NOUT>* places = nullptr) {
    bool unit = true;
    for (const auto& i : inputs) unit = unit && i.values.contiguous();
    for (const auto& o : outputs) unit = unit && o.result.contiguous();
    if (unit) element_range_as<true>(first, last, inputs, outputs, split, shared, priv, kernel, places);
    else element_range_as<false>(first, last, inputs, outputs, split, shared, priv, kernel, places);
}

} // namespace detail

// The finish of an assembly that has nothing to add.
struct NoFinish {
    void operator()(std::size_t, long, long) const {}
};

namespace detail {

// The team's owner-computes assembly (see the header comment): one region,
// the elements in static blocks, a barrier, then every shared entry summed
// from its element nodes by the thread whose block of entries holds it.  A
// numbering changed since its layout was made is found in the element
// loop; the layout is then made again by one thread before the sums (the
// element values stay valid: they are stored by node, not by entry).
template <std::size_t NIN, std::size_t NOUT, class Kernel, class Finish>
void assemble_owned(int team, const std::array<Gather, NIN>& inputs, const std::array<Scatter, NOUT>& outputs,
                    const std::array<long, NOUT>& shared,
                    std::array<std::shared_ptr<const core::EntryNodes>, NOUT>& owners, Kernel& kernel,
                    Finish& finish) {
    const int nelem = mesh::NELEM;
    const std::size_t nodes = static_cast<std::size_t>(nelem) * static_cast<std::size_t>(mesh::NPEREL);
    double* store = element_value_store(nodes * NOUT);
    std::array<double*, NOUT> vals;
    std::array<const core::EntryNodes*, NOUT> layout;
    for (std::size_t k = 0; k < NOUT; ++k) {
        vals[k] = store + k * nodes;
        layout[k] = owners[k].get();
    }
    std::atomic<bool> stale{false};
    bool remade = true;
#pragma omp parallel num_threads(team)
    {
        const int t = omp_get_thread_num();
        const int nt = omp_get_num_threads();
        int first = 0, count = 0;
        core::element_block(nelem, nt, t, first, count);
        bool mine_stale = false;
        if (count > 0)
            element_range_owned(first, first + count - 1, inputs, outputs, shared, vals, layout, kernel, mine_stale);
        if (mine_stale) stale.store(true, std::memory_order_relaxed);
        if constexpr (requires { finish.team_part(0, 1); }) finish.team_part(t, nt);
#pragma omp barrier
        if (stale.load(std::memory_order_relaxed)) {
#pragma omp single
            {
                try {
                    for (std::size_t k = 0; k < NOUT; ++k)
                        if (shared[k] >= 1) {
                            owners[k] = entry_nodes(*outputs[k].number, shared[k], true);
                            layout[k] = owners[k].get();
                            remade = remade && owners[k] != nullptr;
                        }
                } catch (const std::bad_alloc&) {
                    remade = false;
                }
            }
        }
        if constexpr (requires { finish.after_team_part(0, 1); }) finish.after_team_part(t, nt);
        for (std::size_t k = 0; k < NOUT; ++k) {
            const auto& res = outputs[k].result;
            const long lim = shared[k];
            const long len = res.size();
            const auto* inv = outputs[k].inv_mass;
            long lo = 0, hi = 0;
            if (remade) {
                core::block_of(lim, t, nt, lo, hi);
                if (hi > lo) {
                    const int* start = layout[k]->start.data();
                    const int* node = layout[k]->node.data();
                    const double* v = vals[k];
                    for (long i = lo + 1; i <= hi; ++i) {
                        double sum = 0.0;
                        for (int q = start[i - 1]; q < start[i]; ++q) sum += v[node[q]];
                        res(i) = sum;
                        if (inv != nullptr) res(i) = (*inv)(i) * res(i);
                    }
                }
            } else if (t == 0 && lim >= 1) {
                // No layout to be had: the sums on this thread, node after
                // node in element order (the same bits).
                const int* map = &(*outputs[k].number)(1, 1);
                res.section(1, lim).fill(0.0);
                for (std::size_t p = 0; p < nodes; ++p)
                    if (map[p] >= 1 && map[p] <= lim) res(map[p]) = res(map[p]) + vals[k][p];
                if (inv != nullptr) scale_by_inverse_mass(res, *inv, 1, lim);
                lo = 0;
                hi = lim;
            }
            finish(k, lo + 1, hi);
            core::block_of(len - lim, t, nt, lo, hi);
            if (inv != nullptr) scale_by_inverse_mass(res, *inv, lim + lo + 1, lim + hi);
            finish(k, lim + lo + 1, lim + hi);
        }
    }
}

} // namespace detail

template <std::size_t NIN, std::size_t NOUT, class Kernel, class Finish = NoFinish>
void assemble(const std::array<Gather, NIN>& inputs, const std::array<Scatter, NOUT>& outputs,
              bool parallel, Kernel&& kernel, Finish&& finish = Finish{}) {
    const int nelem = mesh::NELEM;
    const int team = parallel ? core::team_for(static_cast<long>(nelem) * mesh::NPEREL) : 1;

    bool across = mesh::NDIM == 3 && spread_elements();
    for (std::size_t k = 0; k < NOUT && across; ++k) across = split_across(*outputs[k].number);
    if (across) {
        // This process's elements, in runs of consecutive ones; the shared
        // entries start from zero as in one process.
        std::array<long, NOUT> shared;
        std::array<double*, NOUT> no_priv;
        no_priv.fill(nullptr);
        for (std::size_t k = 0; k < NOUT; ++k) {
            const auto& o = outputs[k];
            const long len = o.result.size();
            shared[k] = o.shared < 0 ? len : std::min(o.shared, len);
            o.result.section(1, shared[k]).fill(0.0);
        }
        const std::vector<int>& own = own_elements();
        for (std::size_t a = 0; a < own.size();) {
            std::size_t b = a;
            while (b + 1 < own.size() && own[b + 1] == own[b] + 1) ++b;
            detail::element_range(own[a], own[b], inputs, outputs, false, shared, no_priv, kernel);
            a = b + 1;
        }
        if constexpr (requires { finish.team_part(0, 1); }) finish.team_part(0, 1);
        if constexpr (requires { finish.after_team_part(0, 1); }) finish.after_team_part(0, 1);
        for (std::size_t k = 0; k < NOUT; ++k) {
            const auto& o = outputs[k];
            finish_across(*o.number, o.result, o.inv_mass, !o.local_only);
            finish(k, 1, o.result.size());
        }
        return;
    }

    if (team <= 1) {
        // Only the shared entries start from zero; an entry of one element
        // alone is set by that element (the same bits: its sum is 0 plus
        // its one term).
        std::array<long, NOUT> shared;
        std::array<double*, NOUT> no_priv;
        no_priv.fill(nullptr);
        for (std::size_t k = 0; k < NOUT; ++k) {
            const auto& o = outputs[k];
            const long len = o.result.size();
            shared[k] = o.shared < 0 ? len : std::min(o.shared, len);
            if (o.result.contiguous()) std::fill(o.result.data(), o.result.data() + shared[k], 0.0);
            else o.result.section(1, shared[k]).fill(0.0);
        }
        detail::element_range(1, nelem, inputs, outputs, false, shared, no_priv, kernel);
        if constexpr (requires { finish.team_part(0, 1); }) finish.team_part(0, 1);
        if constexpr (requires { finish.after_team_part(0, 1); }) finish.after_team_part(0, 1);
        for (std::size_t k = 0; k < NOUT; ++k) {
            const auto& o = outputs[k];
            const long len = o.result.size();
            if (o.inv_mass != nullptr) detail::scale_by_inverse_mass(o.result, *o.inv_mass, 1, len);
            finish(k, 1, len);
        }
        return;
    }

    std::array<long, NOUT> shared;
    for (std::size_t k = 0; k < NOUT; ++k) {
        const long len = outputs[k].result.size();
        shared[k] = outputs[k].shared < 0 ? len : std::min(outputs[k].shared, len);
    }
    if (mesh::NDIM == 3) {
        std::array<std::shared_ptr<const core::EntryNodes>, NOUT> owners;
        bool laid_out = true;
        for (std::size_t k = 0; k < NOUT; ++k)
            if (shared[k] >= 1) {
                owners[k] = entry_nodes(*outputs[k].number, shared[k]);
                laid_out = laid_out && owners[k] != nullptr;
            }
        if (laid_out) {
            detail::assemble_owned(team, inputs, outputs, shared, owners, kernel, finish);
            return;
        }
    }
    // The team's blocks of elements, and the layouts of the copies over
    // them (see team_copies): all results take one, or every copy is a
    // full one.
    const std::shared_ptr<const std::vector<int>> blocks = element_blocks(team);
    std::array<std::shared_ptr<const core::TeamCopies>, NOUT> layouts;
    bool compact = blocks != nullptr;
    for (std::size_t k = 0; k < NOUT && compact; ++k) {
        layouts[k] = team_copies(*outputs[k].number, shared[k], team, *blocks);
        compact = layouts[k] != nullptr;
    }
    // The private copies of every thread of the team, for the merge.
    thread_local std::vector<std::array<double*, NOUT>> copies;
    if (copies.size() < static_cast<std::size_t>(team)) copies.resize(static_cast<std::size_t>(team));
    std::array<double*, NOUT>* all = copies.data();
    std::atomic<bool> stale{false};

#pragma omp parallel num_threads(team)
    {
        const int t = omp_get_thread_num();
        const int nt = omp_get_num_threads();
        const bool laid_out = compact && nt == team;
        // The copies keep their storage on the thread from call to call.
        thread_local std::array<std::vector<double>, NOUT> priv;
        // The block of elements of this thread: the team's blocks where
        // the team is the one they were cut for, else a static schedule's.
        int first = 0, count = 0;
        if (blocks != nullptr && nt == team) {
            first = (*blocks)[static_cast<std::size_t>(t)];
            count = (*blocks)[static_cast<std::size_t>(t) + 1] - first;
        } else {
            core::element_block(nelem, nt, t, first, count);
        }
        const int last = first + count - 1;
        auto add_elements = [&](bool in_layout) {
            detail::CopyPlaces<NOUT> places;
            places.t = t;
            for (std::size_t k = 0; k < NOUT; ++k) {
                const std::size_t len = static_cast<std::size_t>(
                    in_layout ? layouts[k]->size[static_cast<std::size_t>(t)] : shared[k]);
                if (priv[k].size() < len) priv[k].resize(len);
                std::fill(priv[k].begin(), priv[k].begin() + static_cast<std::ptrdiff_t>(len), 0.0);
                all[t][k] = priv[k].data();
                places.copies[k] = in_layout ? layouts[k].get() : nullptr;
            }
            if (first <= last)
                detail::element_range(first, last, inputs, outputs, true, shared, all[t], kernel,
                                      in_layout ? &places : nullptr);
            return places.stale;
        };
        if (add_elements(laid_out)) stale.store(true, std::memory_order_relaxed);
        if constexpr (requires { finish.team_part(0, 1); }) finish.team_part(t, nt);
#pragma omp barrier
        // A numbering changed since its layout was made: full copies.
        const bool in_layout = laid_out && !stale.load(std::memory_order_relaxed);
        if (laid_out && !in_layout) {
            add_elements(false);
#pragma omp barrier
        }
        if constexpr (requires { finish.after_team_part(0, 1); }) finish.after_team_part(t, nt);
        // Shared entries: the sum of the copies; then the mass scaling of
        // every entry, each by the thread that merged it.  The shared
        // entries and the others are dealt out evenly apart: the sums are
        // the work.
        for (std::size_t k = 0; k < NOUT; ++k) {
            const auto& res = outputs[k].result;
            const long lim = shared[k];
            const long len = res.size();
            const auto* inv = outputs[k].inv_mass;
            long lo = 0, hi = 0;
            core::block_of(lim, t, nt, lo, hi);
            const core::TeamCopies* c = in_layout ? layouts[k].get() : nullptr;
            for (long i = lo + 1; i <= hi; ++i) {
                double sum = 0.0;
                if (c != nullptr) {
                    for (int q = c->start[static_cast<std::size_t>(i - 1)]; q < c->start[static_cast<std::size_t>(i)]; ++q)
                        sum += all[c->thread[static_cast<std::size_t>(q)]][k][c->at[static_cast<std::size_t>(q)] - 1];
                } else {
                    for (int m = 0; m < nt; ++m) sum += all[m][k][i - 1];
                }
                res(i) = sum;
                if (inv != nullptr) res(i) = (*inv)(i) * res(i);
            }
            finish(k, lo + 1, hi);
            core::block_of(len - lim, t, nt, lo, hi);
            if (inv != nullptr) detail::scale_by_inverse_mass(res, *inv, lim + lo + 1, lim + hi);
            finish(k, lim + lo + 1, lim + hi);
        }
    }
    if (stale.load())
        for (const auto& l : layouts) forget_team_copies(l.get());
}

} // namespace ti_advection::assembly
