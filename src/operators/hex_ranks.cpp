// Hexahedral systems across processes (see hex_ranks.hpp).
#include "operators/hex_ranks.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "mesh/mesh.hpp"
#include "mesh/partition.hpp"
#include "platform/mpi_processes.hpp"

namespace hex_ranks {

namespace {

// This process's elements (mesh numbers, ascending) of the cut that the
// last own_factors (INIT's operator build) read.
std::vector<int>& own_elements() {
    // The list outlives the call and is replaced as a whole by take_own_elements, so a process
    // keeps one cut at a time and references handed out earlier see the new content.
    static std::vector<int> own;
    return own;
}

void take_own_elements() {
    std::vector<int>& own = own_elements();
    own.clear();
    const std::vector<int>& cut = partition::ELEMENT_RANK;
    for (std::size_t e = 0; e < cut.size(); ++e)
        if (cut[e] == processes::rank()) own.push_back(static_cast<int>(e) + 1);
}

}  // namespace

// A cut whose length differs from the present element count does not count as spread; MESH_ELEMENT
// then hands its argument back unchanged.
bool SPREAD() {
    return processes::several() && static_cast<long>(partition::ELEMENT_RANK.size()) == mesh::NELEM &&
           mesh::NELEM > 0;
}

const std::vector<int>& OWN_ELEMENTS() { return own_elements(); }

// Turns a 1-based position among the own elements into a mesh element number: with own elements 2,
// 5 and 6, position 2 gives 5. The position is not range checked.
int MESH_ELEMENT(int e) { return SPREAD() ? own_elements()[static_cast<std::size_t>(e - 1)] : e; }

// Besides cutting the factors down, this refreshes the own element list from the present cut. The
// RankPart constructor and MESH_ELEMENT read that list, so this call has to come before them.
// `all` is indexed by mesh element number and so must hold the whole mesh.
hex_operator::HexFactors own_factors(const hex_operator::HexFactors& all) {
    hex_operator::HexFactors f;
    f.n = all.n;
    f.d = all.d;
    f.local_of = all.local_of;
    f.wref = all.wref;
    take_own_elements();
    const std::vector<int>& own = own_elements();
    f.nelem = static_cast<int>(own.size());
    // Each own element keeps its form: its seven constants or its seven
    // blocks, renumbered in the order of the own elements.
    const std::size_t block = 7 * static_cast<std::size_t>(all.nodes_per_element());
    // A first pass counts both forms so that each array is sized once; the counters then restart
    // as write positions. A slot of zero or more is the index of a full block, a negative one
    // encodes constants as -1 - index. Own elements of the forms constant, full, constant get
    // slots -1, 0, -2, with one block and 14 constants stored.
    std::size_t full = 0, constant = 0;
    for (int e : own) (all.constant(e) ? constant : full) += 1;
    f.factors.resize(block * full);
    f.constants.resize(7 * constant);
    f.slot.resize(own.size());
    full = 0;
    constant = 0;
    for (std::size_t k = 0; k < own.size(); ++k) {
        if (all.constant(own[k])) {
            const double* from = all.element_constants(own[k]);
            std::copy(from, from + 7, f.constants.data() + 7 * constant);
            f.slot[k] = -1 - static_cast<int>(constant++);
        } else {
            const double* from = all.element(own[k], nullptr);
            std::copy(from, from + block, f.factors.data() + full * block);
            f.slot[k] = static_cast<int>(full++);
        }
    }
    return f;
}

// Lists, ascending, the elements that touch at least one dof owned here, including elements of
// other ranks. If elements of ranks 1 and 2 share a dof, rank 1 owns it and both elements are in
// rank 1's list, so its owned rows can be built completely without an exchange.
std::vector<int> elements_of_own_rows(const int* global_number, long number) {
    const int me = processes::rank(), ranks = processes::count();
    const std::vector<int>& cut = partition::ELEMENT_RANK;
    const std::size_t nperel = static_cast<std::size_t>(mesh::NPEREL);
    const int nelem = mesh::NELEM;
    // The start value `ranks` lies above every valid rank, so the first element that holds a dof
    // replaces it in the minimum.
    std::vector<int> owner(static_cast<std::size_t>(std::max(number, 0L)), ranks);
    for (int e = 1; e <= nelem; ++e)
        for (std::size_t j = 0; j < nperel; ++j) {
            const long g = global_number[static_cast<std::size_t>(e - 1) * nperel + j] - 1;
            if (g < 0 || g >= number) throw std::runtime_error("hexahedral numbering out of range");
            int& o = owner[static_cast<std::size_t>(g)];
            o = std::min(o, cut[static_cast<std::size_t>(e - 1)]);
        }
    std::vector<int> elements;
    for (int e = 1; e <= nelem; ++e)
        for (std::size_t j = 0; j < nperel; ++j)
            if (owner[static_cast<std::size_t>(global_number[static_cast<std::size_t>(e - 1) * nperel + j] - 1)] == me) {
                elements.push_back(e);
                break;
            }
    return elements;
}

RankPart::RankPart(const hex_operator::HexFactors& own, const int* global_number, long number, int nmh, int nbndry,
                   const core::Array<int, 1>* held) {
    // Every process derives owners and holders from the same whole numbering and cut, so the ranks
    // agree on them without exchanging messages. `own` must list its elements in the order of
    // own_elements(), because the local numbering below is built in that order.
    const int me = processes::rank(), ranks = processes::count();
    const std::vector<int>& cut = partition::ELEMENT_RANK;
    const std::size_t nperel = static_cast<std::size_t>(mesh::NPEREL);
    const int nelem = mesh::NELEM;
    // Dof indices are stored as int in the local map and in the rank-ordered list, hence the upper
    // limit.
    if (number < 0 || number > std::numeric_limits<int>::max()) throw std::runtime_error("hexahedral numbering too large");
    whole_number_ = number;
    // Per whole dof its element nodes and its owner (the lowest rank whose
    // elements hold it); the maps over the whole numbering live for the
    // build of the part alone.
    std::vector<int> occurrences(static_cast<std::size_t>(number), 0);
    // A dof met in no element would keep the owner `ranks`, which is no index into the per-rank
    // counts below; the numbering must therefore use every dof at least once.
    std::vector<int> owner(static_cast<std::size_t>(number), ranks);
    for (int e = 1; e <= nelem; ++e) {
        const int r = cut[static_cast<std::size_t>(e - 1)];
        for (std::size_t j = 0; j < nperel; ++j) {
            const long g = global_number[static_cast<std::size_t>(e - 1) * nperel + j] - 1;
            if (g < 0 || g >= number) throw std::runtime_error("hexahedral numbering out of range");
            ++occurrences[static_cast<std::size_t>(g)];
            owner[static_cast<std::size_t>(g)] = std::min(owner[static_cast<std::size_t>(g)], r);
        }
    }
    // The local dofs: those of this process's elements, its own first.
    const std::vector<int>& mine = own_elements();
    // In this map -1 means not held here and 0 first only marks a held dof; the real local index
    // replaces the mark once global_of is complete.
    std::vector<int> local(static_cast<std::size_t>(number), -1);
    for (const int e : mine)
        for (std::size_t j = 0; j < nperel; ++j)
            local[static_cast<std::size_t>(global_number[static_cast<std::size_t>(e - 1) * nperel + j] - 1)] = 0;
    // Two passes put the owned dofs first and the copies after them, each group ascending, which
    // local_of needs for its binary searches. A rank holding dofs 2, 4, 7 and 9 of which a lower
    // rank owns 2 and 7 gets global_of = 4, 9, 2, 7 and owned = 2.
    for (long g = 0; g < number; ++g)
        if (local[static_cast<std::size_t>(g)] == 0 && owner[static_cast<std::size_t>(g)] == me) global_of.push_back(g);
    owned = static_cast<long>(global_of.size());
    for (long g = 0; g < number; ++g)
        if (local[static_cast<std::size_t>(g)] == 0 && owner[static_cast<std::size_t>(g)] != me) global_of.push_back(g);
    global_of.shrink_to_fit();
    for (std::size_t l = 0; l < global_of.size(); ++l) local[static_cast<std::size_t>(global_of[l])] = static_cast<int>(l);
    const long nlocal = static_cast<long>(global_of.size());
    // The ranks that hold each local boundary dof (interior dofs belong to
    // one element), ascending.
    const long nb = std::max(nbndry, 0);
    std::vector<std::vector<int>> holders(static_cast<std::size_t>(nlocal));
    for (int e = 1; e <= nelem; ++e) {
        const int r = cut[static_cast<std::size_t>(e - 1)];
        for (std::size_t j = 0; j < nperel; ++j) {
            const long g = global_number[static_cast<std::size_t>(e - 1) * nperel + j] - 1;
            const int l = local[static_cast<std::size_t>(g)];
            if (g >= nb || l < 0) continue;
            std::vector<int>& h = holders[static_cast<std::size_t>(l)];
            // Inserting at the lower bound keeps each holder list ascending and free of
            // duplicates, though several elements of one rank may meet at the dof.
            const auto at = std::lower_bound(h.begin(), h.end(), r);
            if (at == h.end() || *at != r) h.insert(at, r);
        }
    }
    // Every rank's own dofs, rank after rank, in ascending order.
    owned_counts_.assign(static_cast<std::size_t>(ranks), 0);
    for (long g = 0; g < number; ++g) ++owned_counts_[static_cast<std::size_t>(owner[static_cast<std::size_t>(g)])];
    // A counting sort by owner. With owners 0, 1, 0, 1, 1 the counts are 2 and 3, the starts 0, 2,
    // 5 and the resulting order 0, 2, 1, 3, 4.
    std::vector<long> start(static_cast<std::size_t>(ranks) + 1, 0);
    for (int r = 0; r < ranks; ++r) start[static_cast<std::size_t>(r) + 1] = start[static_cast<std::size_t>(r)] + owned_counts_[static_cast<std::size_t>(r)];
    owned_of_every_.resize(static_cast<std::size_t>(number));
    // Has to be read before the loop below, which advances the starts as it places the dofs.
    first_row_ = start[static_cast<std::size_t>(me)];
    for (long g = 0; g < number; ++g)
        owned_of_every_[static_cast<std::size_t>(start[static_cast<std::size_t>(owner[static_cast<std::size_t>(g)])]++)] = static_cast<int>(g);
    std::vector<int>().swap(owner);
    // The numbering of this process's elements over the local dofs.
    std::vector<int> local_number(mine.size() * nperel);
    for (std::size_t k = 0; k < mine.size(); ++k)
        for (std::size_t j = 0; j < nperel; ++j) {
            const long g = global_number[static_cast<std::size_t>(mine[k] - 1) * nperel + j] - 1;
            // Numberings are 1-based, local indices 0-based. Every node of an own element was
            // marked above, so no -1 can appear here.
            local_number[k * nperel + j] = local[static_cast<std::size_t>(g)] + 1;
        }
    std::vector<int>().swap(local);
    // Built with empty boundary ranges because the local order, owned before copies, does not keep
    // the fixed dofs contiguous. The flags are set one by one below from the global numbers, and
    // nmh and nbndry keep their values of the whole numbering.
    numbering = hex_operator::make_hex_numbering(own, local_number.data(), nlocal, 0, 0);
    numbering.nmh = nmh;
    numbering.nbndry = nbndry;
    // Replaced by the counts over the whole mesh: a dof in two elements here and two on another
    // rank counts 4, not 2.
    numbering.occurrences.resize(static_cast<std::size_t>(nlocal));
    for (long l = 0; l < nlocal; ++l) {
        const long g = global_of[static_cast<std::size_t>(l)];
        // With nmh = 10 and nbndry = 14 the 0-based global dofs 10 to 13 are fixed.
        numbering.fixed[static_cast<std::size_t>(l)] = g >= nmh && g < nbndry;
        numbering.occurrences[static_cast<std::size_t>(l)] = occurrences[static_cast<std::size_t>(g)];
        if (g >= nb) holders[static_cast<std::size_t>(l)].assign(1, me);
    }
    // `held` names further fixed dofs by 1-based global number; those without a local copy on this
    // rank are skipped.
    if (held != nullptr && held->is_allocated())
        for (long k = 1; k <= held->size(); ++k) {
            const long l = local_of((*held)(k) - 1);
            if (l >= 0) numbering.fixed[static_cast<std::size_t>(l)] = 1;
        }
    // The numbering points back at this object, so the part must stay at its address as long as
    // the numbering is used.
    numbering.shared = this;
    // Copied only after the held dofs are flagged, so that sum() passes them in its mask as well.
    fixed_ = numbering.fixed;
    plan_ = halo::make_plan(global_of, holders, me);
    spread_.owned = owned;
    spread_.total = number;
    spread_.sum = &halo::sum_over_ranks;
}

// Takes a 0-based global dof and returns its local index, or -1 if it is out of range or not held
// here. An index below `owned` means this rank owns the dof.
long RankPart::local_of(long g) const {
    if (g < 0 || g >= whole_number_) return -1;
    // The own dofs ascending, then the copies ascending.
    const auto own_end = global_of.begin() + owned;
    auto at = std::lower_bound(global_of.begin(), own_end, g);
    if (at != own_end && *at == g) return at - global_of.begin();
    at = std::lower_bound(own_end, global_of.end(), g);
    if (at != global_of.end() && *at == g) return at - global_of.begin();
    return -1;
}

// Counts capacities rather than sizes, since those are what is allocated. The gather buffer shared
// by all parts is left out; gather_buffer_bytes reports it.
std::size_t RankPart::bytes() const {
    std::size_t b = numbering.bytes() + fixed_.capacity() + global_of.capacity() * sizeof(long) +
                    owned_counts_.capacity() * sizeof(long) + owned_of_every_.capacity() * sizeof(int) +
                    assembled_.capacity() * sizeof(double);
    b += plan_.neighbours.capacity() * sizeof(int) + plan_.shared.capacity() * sizeof(std::vector<long>);
    for (const std::vector<long>& v : plan_.shared) b += v.capacity() * sizeof(long);
    for (const std::vector<long>* v : {&plan_.sum_entry, &plan_.sum_start, &plan_.sum_source, &plan_.copy_entry,
                                       &plan_.copy_source})
        b += v->capacity() * sizeof(long);
    return b + (plan_.buffer.capacity() + plan_.sent.capacity()) * sizeof(double);
}

// A null mask lets the fixed rows take part in the sum; otherwise the flags of the fixed rows go
// along with the values.
void RankPart::sum(double* values, bool fixed_rows_too) const {
    halo::sum_shared(plan_, values, fixed_rows_too ? nullptr : fixed_.data());
}

void RankPart::copy_from_owners(double* values) const { halo::copy_from_owners(plan_, values); }

namespace {

// Every part's gathers go through one buffer of the largest whole
// numbering (the solves and assemblies run one at a time).
std::vector<double>& gathered() {
    static std::vector<double> buffer;
    return buffer;
}

}  // namespace

// Gathers the owned values of all ranks in rank order, then scatters them through owned_of_every_,
// so `whole` ends up equal on every process. Only the first `owned` entries of `local` are sent.
// Every process has to take part in the call.
void RankPart::spread_owned(const double* local, core::View1<double> whole) const {
    std::vector<double>& all = gathered();
    // The buffer only grows here, as a smaller part may follow a larger one; FORGET_PARTS releases
    // it.
    if (all.size() < owned_of_every_.size()) all.resize(owned_of_every_.size());
    halo::gather_everywhere(local, owned, all.data(), owned_counts_);
    for (std::size_t k = 0; k < owned_of_every_.size(); ++k) whole(owned_of_every_[k] + 1) = all[k];
}

// On entry `whole` holds the sums over this process's elements alone. The local dofs are pulled
// out, summed with the other holders and optionally scaled by the inverse mass. Without
// `everywhere` only the local dofs are written back and the other entries of `whole` keep their
// former values. The scratch assembled_ is kept between calls, so calls on one part must not
// overlap.
void RankPart::finish_assembly(core::View1<double> whole, const core::Array<double, 1>* inv_mass,
                               bool everywhere) const {
    const std::size_t n = global_of.size();
    std::vector<double>& local = assembled_;
    local.resize(n);
    for (std::size_t l = 0; l < n; ++l) local[l] = whole(global_of[l] + 1);
    halo::sum_shared(plan_, local.data(), nullptr);
    if (inv_mass != nullptr)
        for (std::size_t l = 0; l < n; ++l) local[l] = (*inv_mass)(global_of[l] + 1) * local[l];
    if (everywhere) {
        spread_owned(local.data(), whole);
        return;
    }
    for (std::size_t l = 0; l < n; ++l) whole(global_of[l] + 1) = local[l];
}

double RankPart::owned_sum(const double* local) const {
    double s = 0.0;
    // Stops at the owned dofs so that a dof held by three ranks enters the global sum once, not
    // three times.
    for (long l = 0; l < owned; ++l) s += local[l];
    return halo::sum_over_ranks(s);
}

// The owner contributes the value and every other rank zero, so the sum hands the value to all
// processes. All of them must call it, also those that do not hold g; a g outside the numbering
// gives zero.
double RankPart::value_at(const double* local, long g) const {
    const long l = local_of(g);
    return halo::sum_over_ranks(l >= 0 && l < owned ? local[l] : 0.0);
}

// Row l is the l-th owned dof, and columns are renumbered to the rank-after-rank order. With
// owners 0, 1, 0, 1, 1 the new indices of dofs 0 to 4 are 0, 2, 1, 3, 4, so a row with columns 0,
// 1, 2 becomes 0, 2, 1: entries keep their stored order and need not ascend.
krylov::CsrMatrix RankPart::owned_rows(const krylov::CsrMatrix& whole) const {
    // Per whole dof its row of the spread matrix, for this build alone.
    std::vector<int> row_of(owned_of_every_.size());
    for (std::size_t k = 0; k < owned_of_every_.size(); ++k) row_of[static_cast<std::size_t>(owned_of_every_[k])] = static_cast<int>(k);
    krylov::CsrMatrix a;
    a.n = owned;
    a.row_start.assign(static_cast<std::size_t>(owned) + 1, 0);
    for (long l = 0; l < owned; ++l) {
        const long g = global_of[static_cast<std::size_t>(l)];
        for (long k = whole.row_start[static_cast<std::size_t>(g)]; k < whole.row_start[static_cast<std::size_t>(g) + 1]; ++k) {
            a.column.push_back(row_of[static_cast<std::size_t>(whole.column[static_cast<std::size_t>(k)])]);
            a.value.push_back(whole.value[static_cast<std::size_t>(k)]);
        }
        a.row_start[static_cast<std::size_t>(l) + 1] = static_cast<long>(a.column.size());
    }
    return a;
}

namespace {

// Neither pointer is owned. The key is the address of the numbering's data, so a reallocated
// numbering is no longer found, and an entry must be reset before its part is destroyed.
struct KnownPart {
    const int* numbering;
    const RankPart* part;
};

std::vector<KnownPart>& known_parts() {
    static std::vector<KnownPart> parts;
    return parts;
}

}  // namespace

const RankPart* PART_OF(const core::Array<int, 2>& numbering) {
    for (const KnownPart& k : known_parts())
        if (k.numbering == numbering.data()) return k.part;
    return nullptr;
}

// One entry per numbering: a repeated call replaces the part. Setting null makes PART_OF answer as
// for an unknown numbering.
void SET_PART(const core::Array<int, 2>& numbering, const RankPart* part) {
    std::vector<KnownPart>& parts = known_parts();
    for (KnownPart& k : parts)
        if (k.numbering == numbering.data()) {
            k.part = part;
            return;
        }
    parts.push_back({numbering.data(), part});
}

std::size_t gather_buffer_bytes() { return gathered().capacity() * sizeof(double); }

// Drops the registrations without destroying the parts. The swap gives the buffer's memory back,
// which clear() would not; the next spread_owned allocates it anew.
void FORGET_PARTS() {
    known_parts().clear();
    std::vector<double>().swap(gathered());
}

namespace {

// Extends a preconditioner of the owned rows to all local dofs: after the inner one has run, the
// copies in z are overwritten with their owners' values, so all holders of a dof agree. Each
// application communicates, so all ranks must apply it together, and the part must outlive this
// object.
class OwnedRows final : public krylov::Preconditioner {
public:
    OwnedRows(std::unique_ptr<krylov::Preconditioner> inner, const RankPart& part)
        : inner_(std::move(inner)), part_(part) {}
    void apply(const double* r, double* z) const override {
        inner_->apply(r, z);
        part_.copy_from_owners(z);
    }

private:
    std::unique_ptr<krylov::Preconditioner> inner_;
    const RankPart& part_;
};

}  // namespace

std::unique_ptr<krylov::Preconditioner> owned_rows_preconditioner(std::unique_ptr<krylov::Preconditioner> inner,
                                                                  const RankPart& part) {
    // A null inner preconditioner is passed on as null, so the caller can still tell that none
    // could be built.
    if (!inner) return nullptr;
    return std::make_unique<OwnedRows>(std::move(inner), part);
}

}  // namespace hex_ranks
